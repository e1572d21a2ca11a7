#pragma once
// The record of one class (board): code, market, kind, the parameter descriptions its securities carry
// (in the send order of the class description) and the transaction descriptions accepted for it.
// Portal kind 1 receives it as a class description with every parameter and its names per language;
// portal kind 2 receives only the class code.

#include "Containers/Data.h"
#include "Containers/DataLogFields.h"
#include "Containers/Parameter.h"
#include "Containers/TransactionContainer.h"
#include "foundation/Utils/Filter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TS
{
// Class kinds (the security-kind numbers of the name tables).
namespace ClassKind
{
inline constexpr uint16_t Spot = 1;
inline constexpr uint16_t Bond = 2;
inline constexpr uint16_t Futures = 3;
inline constexpr uint16_t Options = 4;
inline constexpr uint16_t Spread = 5;
inline constexpr uint16_t Swap = 6;
inline constexpr uint16_t Currency = 7;
inline constexpr uint16_t Index = 9;
inline constexpr uint16_t Metal = 22;
inline constexpr uint16_t Depo = 25;
inline constexpr uint16_t RepoBasket = 29;
inline constexpr uint16_t Unnamed30 = 30;
} // namespace ClassKind

class CClass : public CData
{
public:
    static constexpr std::size_t CodeWidth = 12;

    // Empty code, market 0, kind 0, no parameters, send order not applied.
    CClass();
    ~CClass() override;

    // Title "Class" and the class code.
    void ToDataLog(std::string& text) const override;
    // Pack 1: the reader's class description with every parameter and its names; pack 4: nothing to
    // fill but true; other packs: false.
    bool FillRecord(uint32_t reader, uint16_t packType) override;
    // Pack 1: the class description; pack 4: the class code to the transaction side; others: nothing.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t packType) override;
    // Pack 1: Info 34 "Init class [code]".
    void OnFilled(uint32_t reader, uint16_t packType) override;
    // The class code. Final: the filter's verdicts below read the code itself.
    std::string GetKey() const final;
    // How a reader's class filter takes the class code as a record's key: passed, rejected, or no key
    // (an empty code: the record's own IsFilteredOut decides). Builds no text when the filter has no
    // values, since such a filter passes every key.
    enum class KeyVerdict
    {
        Passed,
        Rejected,
        NoKey,
    };
    // Inline: the reader pass asks it for every security, and most filters have no values.
    KeyVerdict JudgeKey(const Library::Utils::CFilter<std::string>& filter) const
    {
        if (*m_classCode.c_str() == '\0')
            return KeyVerdict::NoKey;
        // A filter without values passes every value (CFilterValues::Matches).
        if (filter.GetValues().Values().empty())
            return KeyVerdict::Passed;
        return JudgeCodeByValues(filter);
    }
    // A verdict as an exclusion of `record`: rejected excludes, passed does not, and without a key the
    // record's own IsFilteredOut decides (the rule of CData::IsExcludedBy).
    static bool Excludes(KeyVerdict verdict, const CData& record,
                         const Library::Utils::CFilter<std::string>& filter)
    {
        return verdict == KeyVerdict::NoKey ? record.IsFilteredOut(filter) : verdict == KeyVerdict::Rejected;
    }
    // The filter's verdict on the class code (JudgeKey), without building GetKey's text.
    bool IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const override;
    // Parameter names the class parameter creator appends to those it has for the class; none here.
    virtual std::vector<std::string> GetExtraParNames() const;

    // Copies at most 12 characters.
    void SetClassCode(const std::string& code);
    std::string GetClassCode() const { return m_classCode.Get(); }
    const char* GetClassCodeCStr() const { return m_classCode.c_str(); }
    void SetMarketId(uint32_t marketId) { m_marketId = marketId; }
    uint32_t GetMarketId() const { return m_marketId; }
    void SetKind(uint16_t kind) { m_kind = kind; }
    uint16_t GetKind() const { return m_kind; }
    bool IsKind(uint16_t kind) const { return m_kind == kind; }
    bool IsFuturesClass() const { return m_kind == ClassKind::Futures; }
    bool IsOptionsClass() const { return m_kind == ClassKind::Options; }
    bool IsFutOptClass() const { return IsFuturesClass() || IsOptionsClass(); }
    bool IsSpreadClass() const { return m_kind == ClassKind::Spread; }

    // The parameter descriptions in send order (filled by the class parameter creator). The mutable
    // access is the only way to change them: it renews the descriptions' generation, so a writer holds
    // its reference for one change and takes it again for the next (the next reader's look must follow).
    std::vector<Data::CParameter>& GetParDescs()
    {
        m_parDescsGeneration.Renew();
        return m_parDescs;
    }
    const std::vector<Data::CParameter>& GetParDescs() const { return m_parDescs; }
    // A number no other state of any class's descriptions ever had or will have: equal numbers read at
    // two moments mean the same descriptions, unchanged between them (a copied class takes a new one).
    uint64_t GetParDescsGeneration() const { return m_parDescsGeneration.Value(); }
    // How many of the first `limit` descriptions carry doubles; counted again only after the descriptions
    // changed (asked, as the descriptions are read, under the registry's lock).
    std::size_t CountDoubleDescs(std::size_t limit) const;
    // The first description with exactly this database name, or null (the mutable one renews the
    // generation, as GetParDescs).
    Data::CParameter* FindParDesc(const std::string& dbName);
    const Data::CParameter* FindParDesc(const std::string& dbName) const;
    // Calls `visit` with every description and its 0-based position in list order; an empty function
    // throws std::bad_function_call.
    void ForEachParDesc(const std::function<void(const Data::CParameter&, std::size_t)>& visit) const;

    // Binds the descriptions to value indexes: the k-th integer name's description gets send position k,
    // the k-th double name's likewise; a description of the other kind is reported (Error 63) and left
    // unbound; unknown names are skipped. Marks the send order applied.
    void ApplySendOrder(const std::vector<std::string>& intNames,
                        const std::vector<std::string>& doubleNames);
    bool IsSendOrderApplied() const { return m_sendOrderApplied != 0; }

    // Texts kept for other parts of the kernel; the class itself never reads them.
    std::vector<std::string>& GetStrings() { return m_strings; }
    CTransactionContainer& GetTransactions() { return m_transactions; }
    const CTransactionContainer& GetTransactions() const { return m_transactions; }

private:
    // A process-wide unique number, taken anew at construction, copy and every Renew.
    class CGeneration
    {
    public:
        CGeneration() : m_value(Next()) {}
        CGeneration(const CGeneration&) : m_value(Next()) {}
        CGeneration& operator=(const CGeneration&)
        {
            Renew();
            return *this;
        }
        void Renew() { m_value = Next(); }
        uint64_t Value() const { return m_value; }

    private:
        static uint64_t Next();
        uint64_t m_value;
    };

    void ApplySendList(const std::vector<std::string>& names, bool doubles);
    // JudgeKey's verdict on a code that is not empty by a filter that has values.
    KeyVerdict JudgeCodeByValues(const Library::Utils::CFilter<std::string>& filter) const;

    CFixedText<CodeWidth> m_classCode;
    uint32_t m_marketId = 0;
    uint16_t m_kind = 0;
    std::vector<Data::CParameter> m_parDescs;
    CGeneration m_parDescsGeneration;
    // CountDoubleDescs's last answer, for that generation and limit (generation 0 is never given out).
    struct DoublesCount
    {
        uint64_t generation = 0;
        std::size_t limit = 0;
        std::size_t doubles = 0;
    };
    mutable DoublesCount m_doublesCount;
    std::vector<std::string> m_strings;
    CTransactionContainer m_transactions;
    uint8_t m_sendOrderApplied = 0;
};
} // namespace TS
