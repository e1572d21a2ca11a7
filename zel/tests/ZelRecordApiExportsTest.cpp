// What libzel.so exports of the record API: every function of its tables and every name the record
// families are known by, the right number of setters per record and of control-code functions, and no
// C++ name.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "testsupport/ElfExports.h"
#include "zel/RecordApiNames.h"

namespace
{
// The exports are read from the library file once, on the first call, and shared by the tests
// here. The set drops repeats, so count() gives 0 or 1 and CountMatching counts distinct names.
const std::set<std::string>& Exported()
{
    static const auto names = testsupport::ExportedSymbols(ZEL_LIBRARY_PATH);
    static const std::set<std::string> set(names.begin(), names.end());
    return set;
}

// A match of the whole of `text` against `pattern` in the few forms the counts below use: literal
// characters, '.', a class "[A-Z0-9_]", a group of literal alternatives "(a|b)", each optionally followed
// by '*' or '?'. (Hand-written: std::regex alone costs this translation unit most of its compile time.)
class NamePattern
{
public:
    // Keeps a view, not a copy: the pattern text must outlive the object.
    explicit NamePattern(std::string_view pattern) : m_pattern(pattern) {}

    // Anchored at both ends: From starts at the first pattern character and succeeds only when
    // pattern and text run out together. "set_sMarket_.*" therefore does not match a name that
    // starts with "set_sMarketEx_".
    bool Matches(std::string_view text) const { return From(0, text); }

private:
    // The end of the atom that starts at `at`.
    size_t AtomEnd(size_t at) const
    {
        const char c = m_pattern[at];
        // A class or group ends at its closing bracket; other atoms are one character. In
        // "send_[A-Z][A-Z0-9_]*" the atom at 5 closes at 9, so the end is 10. `at` must lie inside
        // the pattern, which From checks first.
        const size_t close = c == '[' ? m_pattern.find(']', at + 1) : c == '(' ? m_pattern.find(')', at) : at;
        // An unclosed bracket gives npos, which the minimum pulls back to the last character, so
        // the end never passes the pattern's size.
        return std::min(close, m_pattern.size() - 1) + 1;
    }

    // Whether the atom [from, to) can take the `length` first characters of `text`.
    bool Takes(size_t from, size_t to, std::string_view text, size_t length) const
    {
        const std::string_view atom = m_pattern.substr(from, to - from);
        if (atom[0] == '(')
        {
            // The parentheses are cut off and the alternatives tried in turn. For
            // "(push|send|copy)" and a length of 4 on "send_sParDescEx", "push" fails, it is
            // removed together with its bar, and "send" matches.
            for (std::string_view rest = atom.substr(1, atom.size() - 2);;)
            {
                // The last alternative has no bar after it; find then gives npos and the minimum
                // turns that into the length of the rest, which is also the signal to stop.
                const size_t bar = std::min(rest.find('|'), rest.size());
                // substr shortens itself at the end of the text, so the lengths are compared as
                // well as the characters.
                if (rest.substr(0, bar) == text.substr(0, length) && bar == length)
                    return true;
                if (bar == rest.size())
                    return false;
                rest.remove_prefix(bar + 1);
            }
        }
        // Atoms other than groups take exactly one character, so From's longer trials fail here.
        if (length != 1 || text.empty())
            return false;
        const char c = text[0];
        if (atom[0] == '.')
            return true;
        if (atom[0] != '[')
            return c == atom[0];
        // The loop runs over the class between its brackets. A '-' makes a range only with a
        // character on both sides: "[A-Z]" is a range, while "[A-]" holds a literal 'A' and a
        // literal '-'.
        for (size_t i = 1; i + 1 < atom.size(); ++i)
        {
            // The whole && test is the condition of the ?: here. For a range c is compared with
            // both ends, otherwise with the single character.
            if (i + 3 < atom.size() && atom[i + 1] == '-' ? c >= atom[i] && c <= atom[i + 2] : c == atom[i])
                return true;
            // Two steps here and one from the loop pass a whole range: in "[A-Z0-9_]" i goes 1, 4,
            // 7 and reaches '_' as a literal.
            if (i + 3 < atom.size() && atom[i + 1] == '-')
                i += 2;
        }
        return false;
    }

    // Whether the pattern from `at` on matches the whole of `text`.
    bool From(size_t at, std::string_view text) const
    {
        if (at == m_pattern.size())
            return text.empty();
        // A '*' or '?' right after the atom belongs to it. next skips it, so the quantifier is not
        // read as an atom of its own.
        const size_t end = AtomEnd(at);
        const char quantifier = end < m_pattern.size() ? m_pattern[end] : '\0';
        const bool repeated = quantifier == '*';
        const bool optional = repeated || quantifier == '?';
        const size_t next = optional ? end + 1 : end;
        // Taking nothing is tried first. It lets "SecDescEx[0-9]*" match a name without a number,
        // and it ends a '*' once the text is empty.
        if (optional && From(next, text))
            return true;
        // Lengths begin at 1 so that each round of a '*' uses up text; with 0 the call From(at,
        // ...) would repeat itself without end.
        for (size_t length = 1; length <= text.size(); ++length)
        {
            // A '*' stays on the same atom with the remaining text; anything else moves on to
            // next. When a trial fails further along, the loop tries a longer take, so the search
            // backtracks.
            if (Takes(at, end, text, length) &&
                (repeated ? From(at, text.substr(length)) : From(next, text.substr(length))))
                return true;
        }
        return false;
    }

    std::string_view m_pattern;
};

// re only views `pattern`. That holds because the argument lives until the call returns, also when
// a caller passes a literal and a temporary string is made.
size_t CountMatching(const std::string& pattern)
{
    const NamePattern re(pattern);
    return static_cast<size_t>(std::count_if(Exported().begin(), Exported().end(),
                                             [&](const std::string& n) { return re.Matches(n); }));
}

TEST(ZelRecordApiExports, EveryFunctionOfTheTablesIsExported)
{
    // The names are views and the set is keyed by std::string, so each is copied for the lookup.
    for (std::string_view name : zel::recordapi::RECORD_API_NAMES)
        EXPECT_EQ(Exported().count(std::string(name)), 1u) << name;
    // rfind with position 0 tests only the start of the name. "_Z" opens a mangled C++ name, so an
    // export without C linkage fails here, whether or not it belongs to the record functions.
    for (const std::string& name : Exported())
        EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
}

// The names are written out instead of taken from RECORD_API_NAMES, so one that vanished from the
// table and the library together still fails this test.
TEST(ZelRecordApiExports, NamesTheRecordsAreKnownByAreExported)
{
    // Senders whose names differ from their records, the functions with rules of their own, the books.
    for (const char* name : {"send_firm_desc_ex2",
                             "send_market",
                             "send_marketEx",
                             "send_firm_holding_ex2",
                             "send_fclient_kgo_ex",
                             "send_repo_rateEx2",
                             "send_sAllTradeEx8",
                             "send_sNegDealEx13",
                             "send_sPositionEx5",
                             "send_sAccountBalanceEx4",
                             "send_sTrdAccEx4",
                             "send_sFClientLimitEx5",
                             "send_sFClientPosEx4",
                             "send_sFClientKGOEx2",
                             "send_sFClearingMarginEx",
                             "send_sFutMargEx",
                             "send_sFutLimitSessionStatus",
                             "send_sFutPosSessionStatus",
                             "send_sOrderEx14",
                             "send_sTradeEx15",
                             "send_sUsTradeEx11",
                             "send_sReportEx6",
                             "send_sQuoteEx5",
                             "send_sOrderBookEx4",
                             "send_sQuoteBookEx3",
                             "send_fclient_limit_del",
                             "send_fclient_kgo",
                             "send_fclient_varmargin",
                             "send_clearing_margin_value",
                             "vsend_magic",
                             "new_sMarket",
                             "zero_sMarket",
                             "delete_sMarket",
                             "new_sFutMargEx",
                             "zero_sFClientKGOEx2",
                             "delete_sFClearingMarginEx",
                             "set_sNegDealEx13_reject_reason",
                             "set_sOrderEx14_push_reject_reason",
                             "set_sUsTradeEx11_cancel_reason",
                             "set_sUsTradeEx11_benchmark_value",
                             "set_sPositionEx5_push_description",
                             "set_sTrdAccEx4_push_description",
                             "set_sAccountBalanceEx4_firmuse",
                             "is_sFClientLimitEx5_firmid_set",
                             "is_sFClientLimitEx5_trdaccid_set",
                             "set_sQuoteEx5_quotenum",
                             "set_sAllTradeEx8_date_time_low_high",
                             "set_sTradeEx15_trade_date_time_low_high",
                             "set_sTradeEx15_cancelled_date_time",
                             "set_sNegDealEx13_neg_date_time_low_high",
                             "set_sFClearingMarginEx_trdacc",
                             "set_sFutMargEx_vm",
                             "set_sTradeEx15_tech_center_comission",
                             "new_sOrderBookEx4",
                             "zero_sOrderBookEx4",
                             "delete_sOrderBookEx4",
                             "set_sOrderBookEx4_numbids",
                             "set_sOrderBookEx4_numoffers",
                             "set_sOrderBookEx4_Line_price",
                             "set_sOrderBookEx4_Line_calloption_z_spread",
                             "set_sOrderBookEx4_market_sell",
                             "new_sQuoteBookEx3",
                             "set_sQuoteBookEx3_book_lines_count",
                             "set_sQuoteBookEx3_quote_num",
                             "set_sQuoteBookEx3_settle_code",
                             "set_sRepoRateEx2_is_open_repo",
                             "send_TP_PROTOCOL",
                             "send_NP_NEWS_PROTOCOL",
                             "send_TRANS_MAGIC_GPB",
                             "send_FIRM_MAGIC_EX",
                             "send_TRANSFIELD_MAGIC_EX"})
        EXPECT_EQ(Exported().count(name), 1u) << name;
}

TEST(ZelRecordApiExports, RecordsHaveTheirNumberOfSettersAndCodesTheirFunctions)
{
    struct Count
    {
        // The whole name must match. Push functions such as set_sOrderEx14_push_reject_reason
        // count with the setters under their prefix.
        const char* pattern;
        size_t count;
    };
    // The counts are exact, so an added setter fails the test as a lost one does, and the number
    // has to change with the record. In the last pattern the capital after "send_" takes in
    // send_TP_PROTOCOL and keeps out send_sOrderEx14.
    for (const Count& c :
         {Count{"set_sOrderEx14_.*", 78}, Count{"set_sTradeEx15_.*", 86}, Count{"set_sUsTradeEx11_.*", 80},
          Count{"set_sReportEx6_.*", 20}, Count{"set_sMarket_.*", 1}, Count{"set_sMarketEx_.*", 2},
          Count{"send_[A-Z][A-Z0-9_]*", 65}})
        EXPECT_EQ(CountMatching(c.pattern), c.count) << c.pattern;
}

// Samples the steps a description goes through, from new_ and copy_ over push_ to send_ and
// delete_, beside the mask functions. The pattern counts below then catch a setter missing from a
// family.
TEST(ZelRecordApiExports, DescriptionsExportTheirFamiliesAndEveryFieldSetter)
{
    for (const char* name : {"new_sSecDescEx7",
                             "copy_sSecDescEx7",
                             "push_sSecDescEx7_name",
                             "send_sSecDescEx7_no_list",
                             "send_sSecDescEx7",
                             "push_back_sSecDescEx7",
                             "send_sIndexSecDescEx",
                             "copy_sFutOptSecDescEx4",
                             "push_back_sMultilegSecDescEx_leg",
                             "push_back_sMultilegSecDescEx3_leg",
                             "set_sBondSecDescEx4_accruedint",
                             "new_sParDescEx",
                             "push_sParDescEx_name_desc",
                             "clear_sParDescEx_name_desc",
                             "send_sParDescEx",
                             "send_par_desc",
                             "new_sClassParUnitedDescEx",
                             "push_sClassParUnitedDescEx_par_desc",
                             "push_sClassParUnitedDescEx_par_desc_names",
                             "clear_sClassParUnitedDescEx_name_desc_list",
                             "send_class_desc_ex",
                             "send_sClassParUnitedDescEx",
                             "send_current_params",
                             "push_back_sCurrentParams",
                             "set_current_params_mask_bit",
                             "test_mask_bit",
                             "get_used_mask_size",
                             "get_lo_and_hi_mask_parts",
                             "new_sSecDescPack",
                             "get_sSecDescPack_securities_size",
                             "get_sSecDescPack_params_size",
                             "send_sSecDescPack",
                             "zero_sSecDescPack",
                             "delete_sSecDescPack"})
        EXPECT_EQ(Exported().count(name), 1u) << name;
    // The packing step is the library's own.
    EXPECT_EQ(Exported().count("fill_enc_data"), 0u);

    // One setter per field of the description's layout (the scaled accrued interest included).
    struct Count
    {
        const char* pattern;
        size_t count;
    };
    // The last pattern counts push, send and copy functions. In "copy_sFutOptSecDescEx4" the ".*"
    // takes "FutOpt" and the group nothing; in "send_sSecDescEx7_no_list" it takes nothing and the
    // group "_no_list". push_back_sSecDescEx7 stays out, as "_s" must follow "push" directly.
    for (const Count& c :
         {Count{"set_sSecDescEx4_.*", 23}, Count{"set_sSecDescEx5_.*", 23}, Count{"set_sSecDescEx7_.*", 27},
          Count{"set_sBondSecDescEx_.*", 29}, Count{"set_sBondSecDescEx2_.*", 29},
          Count{"set_sBondSecDescEx4_.*", 32}, Count{"set_sFxSecDescEx_.*", 19},
          Count{"set_sFxSecDescEx3_.*", 21}, Count{"set_sIndexSecDescEx_.*", 10},
          Count{"set_sFutOptSecDescEx4_.*", 22}, Count{"set_sFutOptSecDescEx6_.*", 24},
          Count{"set_sMultilegSecDescEx_.*", 18}, Count{"set_sMultilegSecDescEx3_.*", 21},
          Count{"set_sParDescEx_.*", 6}, Count{"set_sClassParUnitedDescEx_.*", 2},
          Count{"(push|send|copy)_s.*SecDescEx[0-9]*(_name|_no_list)?", 52}})
        EXPECT_EQ(CountMatching(c.pattern), c.count) << c.pattern;
}
} // namespace

namespace
{
// Reopening the unnamed namespace gives the same one within this translation unit, so Exported()
// is in reach. The lookup is exact: spellings such as send_user_resrict are what callers link to
// and must stay as they are.
TEST(ZelRecordApiExports, AlertsNewsRestrictionsAndDescriptionsAreExportedAndTheirHelpersAreNot)
{
    for (const char* name : {"new_sAlertEx6",
                             "clone_sAlertEx6",
                             "set_sAlertEx6_push_permitted_tag_values",
                             "get_sAlertEx6_body",
                             "get_sAlertEx6_send_type",
                             "send_sAlertEx6",
                             "send_alert",
                             "fill_header_1",
                             "new_sNewsEx",
                             "zero_new_sNewsEx",
                             "delete_new_sNewsEx",
                             "set_sNewsEx_extended_info",
                             "zel_init_news",
                             "send_news_ex",
                             "send_news",
                             "new_sClassUsersRestrictionEx",
                             "add_sClassUsersRestrictionEx_user",
                             "send_sClassUsersRestrictionEx",
                             "send_user_resrict",
                             "send_user_resriction_for_class",
                             "new_sTransDesc",
                             "push_sTransDesc_field_desc",
                             "set_sTransFieldEx3_push_enum_value",
                             "set_sTransDesc_clear_permitted_tag_list",
                             "send_sTransDesc",
                             "send_sTransHeaderEx3",
                             "send_trans_header_ex2",
                             "send_trans_header_ex",
                             "send_sTransFieldEx2",
                             "send_trans_field_ex",
                             "send_trans_header",
                             "send_trans_field",
                             "send_trans_class",
                             "set_sTransHeaderEx_trans_desc",
                             "set_sTransFieldEx2_push_enum_value",
                             "zero_sTransFieldEx"})
        EXPECT_EQ(Exported().count(name), 1u) << name;
    // Helpers that take an end point stay inside; a C name "write" would take the place of the C
    // library's own in every process that loads the library.
    for (const char* name : {"write", "send_alert_body", "SendNewsBody", "SendNewsExtendedinfo"})
        EXPECT_EQ(Exported().count(name), 0u) << name;
}
} // namespace
