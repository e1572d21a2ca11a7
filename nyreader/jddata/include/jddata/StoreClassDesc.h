#pragma once

// One record slot of the class file, kept whole as read, with the offsets of the fields the reader uses.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace jddata
{

inline constexpr uint16_t UsedSlotMagic = 0x2045;
inline constexpr uint32_t NoBlock = 0xFFFFFFFF;

struct STORE_CLASS_DESC
{
    static constexpr std::size_t Size = 3464;
    static constexpr std::size_t MagicOffset = 0;
    static constexpr std::size_t ClassIdOffset = 4;
    static constexpr std::size_t ClassCodeOffset = 8;
    static constexpr std::size_t FhOffset = 2328;
    static constexpr std::size_t FlOffset = 2585;
    static constexpr std::size_t ChOffset = 2842;
    static constexpr std::size_t ClOffset = 3099;
    static constexpr std::size_t TextFieldSize = 257;
    static constexpr std::size_t ParamsCountOffset = 3388;
    static constexpr std::size_t SecuritiesCountOffset = 3392;
    static constexpr std::size_t SecuritiesOffsetOffset = 3440;
    static constexpr std::size_t ParamsOffsetOffset = 3444;

    unsigned char bytes[Size] = {};

    uint16_t magic() const { return Read<uint16_t>(MagicOffset); }
    uint32_t class_id() const { return Read<uint32_t>(ClassIdOffset); }
    int32_t params_count() const { return Read<int32_t>(ParamsCountOffset); }
    int32_t securities_count() const { return Read<int32_t>(SecuritiesCountOffset); }
    uint32_t securities_offset() const { return Read<uint32_t>(SecuritiesOffsetOffset); }
    uint32_t params_offset() const { return Read<uint32_t>(ParamsOffsetOffset); }
    // The texts; each ends within the record (see Terminate).
    const char* class_code() const { return Text(ClassCodeOffset); }
    const char* fh() const { return Text(FhOffset); }
    const char* fl() const { return Text(FlOffset); }
    const char* ch() const { return Text(ChOffset); }
    const char* cl() const { return Text(ClOffset); }

    // Puts a zero into the last byte of every text's room (the class code's room ends where fh starts),
    // so that no text read from a damaged slot runs past its field.
    void Terminate()
    {
        bytes[FhOffset - 1] = 0;
        for (std::size_t offset : {FhOffset, FlOffset, ChOffset, ClOffset})
            bytes[offset + TextFieldSize - 1] = 0;
    }

private:
    template <typename T> T Read(std::size_t offset) const
    {
        using Unsigned = std::make_unsigned_t<T>;
        Unsigned raw = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            raw = static_cast<Unsigned>(
                raw | static_cast<Unsigned>(static_cast<Unsigned>(bytes[offset + i]) << (8 * i)));
        return static_cast<T>(raw);
    }
    const char* Text(std::size_t offset) const { return reinterpret_cast<const char*>(bytes + offset); }
};
static_assert(sizeof(STORE_CLASS_DESC) == STORE_CLASS_DESC::Size);

} // namespace jddata
