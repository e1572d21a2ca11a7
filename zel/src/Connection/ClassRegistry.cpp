// The classes a connection described to the server, with the parameter kinds of each, keyed by the
// CRC-32 register of the class code.

#include <array>
#include <cstring>

#include "Connection/EntryPoint.h"

namespace
{
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = MakeCrcTable();

// The entry lock of the end point for one scope.
class EntryScope
{
public:
    explicit EntryScope(cEntryPoint& entry) : entry_(entry) { entry_.lock_entry(); }
    ~EntryScope() { entry_.unlock_entry(); }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

private:
    cEntryPoint& entry_;
};
} // namespace

_class_desc::_class_desc() : count(0), integers{}
{
    std::fill(std::begin(kinds), std::end(kinds), -1);
}

void InitCsm(uint32_t& reg)
{
    reg = 0xFFFFFFFFu;
}

void CalcCsm(uint32_t& reg, const void* bytes, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i)
        reg = (reg >> 8) ^ CRC_TABLE[(reg ^ p[i]) & 0xFF];
}

uint32_t ClassKey(const char* code)
{
    uint32_t reg = 0;
    InitCsm(reg);
    if (code != nullptr)
        CalcCsm(reg, code, strnlen(code, 12));
    return reg;
}

void cEntryPoint::add_class(const char* code)
{
    auto block = std::make_unique<_class_desc>();
    const EntryScope scope(*this);
    const size_t n = code != nullptr ? strnlen(code, sizeof current_class_code_ - 1) : 0;
    std::memcpy(current_class_code_, code != nullptr ? code : "", n);
    current_class_code_[n] = '\0';
    last_class_ = nullptr;
    class_registry_[ClassKey(current_class_code_)] = std::move(block);
}

_class_desc* cEntryPoint::get_class_desc(const char* code)
{
    const EntryScope scope(*this);
    return find_class_held(code);
}

_class_desc* cEntryPoint::find_class_held(const char* code)
{
    // Records of one class come in runs: the class found last answers without the key and the search.
    // The same characters give the same key, so the answer is the search's.
    char read[12] = {};
    if (code != nullptr)
        std::memcpy(read, code, strnlen(code, sizeof read));
    uint64_t head = 0;
    uint32_t tail = 0;
    std::memcpy(&head, read, sizeof head);
    std::memcpy(&tail, read + sizeof head, sizeof tail);
    if (last_class_ != nullptr && head == last_class_head_ && tail == last_class_tail_)
        return last_class_;
    auto it = class_registry_.find(ClassKey(code));
    if (it == class_registry_.end())
        return nullptr;
    last_class_ = it->second.get();
    last_class_head_ = head;
    last_class_tail_ = tail;
    return last_class_;
}

void cEntryPoint::add_param_type(int32_t kind)
{
    const EntryScope scope(*this);
    auto it = class_registry_.find(ClassKey(current_class_code_));
    if (it == class_registry_.end())
        return;
    _class_desc& d = *it->second;
    // The block holds ZEL_CLASS_PARAM_KINDS kinds; later ones are not kept.
    if (d.count >= ZEL_CLASS_PARAM_KINDS)
    {
        log("parameter kind %d of class %s beyond %d kinds ignored", kind, current_class_code_,
            ZEL_CLASS_PARAM_KINDS);
        return;
    }
    if (kind != 0)
        d.integers[d.count / 8] |= static_cast<uint8_t>(1u << (d.count % 8));
    d.kinds[d.count++] = kind;
}
