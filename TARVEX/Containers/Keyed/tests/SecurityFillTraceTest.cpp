// What each fill of a security's current-parameters record carries, step by step, over the cases the
// fill must keep apart: values changed and unchanged, a value changed and changed back, two readers, a
// reader described late, an unknown reader, a description that turned double and one that turned integer
// again, a description bound to no value, and values of every stored kind (a value of the program's own
// kind too, read through its interface). The same steps run once with the writers' changes announced by
// marks and once without: the records must not differ.

#include "Containers/Class.h"
#include "Containers/Security.h"
#include "Containers/SecurityContainer.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TS::CSecurity;
using TS::PackType::ChangeKind1;
using TS::PackType::Custom;
using TS::PackType::FullKind1;

// An integer value of a kind the parameter container does not know: read through its interface only.
class CountedValue : public TS::IParValue<int>
{
public:
    int GetValue() const override { return m_value * 3; }
    void SetValue(int32_t value) override { m_value = value; }
    void SetFromString(const std::string&) override {}
    std::string ToString() const override { return std::to_string(m_value); }
    const std::string& GetName() const override { return m_name; }

private:
    int m_value = 1;
    std::string m_name = "counted";
};

// A security with one further value of each stored kind after its own fourteen.
class TraceSecurity : public CSecurity
{
public:
    TraceSecurity() : CSecurity(3, 2)
    {
        GetParContainer()->AddIntParameter(&unsignedValue);
        GetParContainer()->AddIntParameter(&counted);
        GetParContainer()->AddIntParameter(&plain);
        GetParContainer()->AddDoubleParameter(&mantissa);
        GetParContainer()->AddDoubleParameter(&real);
    }
    TS::CUIntParValue unsignedValue{"unsignedvalue", 7u};
    CountedValue counted;
    TS::CIntParValue plain{"plain", -5};
    TS::CInt64ParValue mantissa{"mantissa", 123456789012LL};
    TS::CDoubleParValue real{"real", 0.25};
};

enum class Step
{
    Fill,        // the reader's fill of the pack type
    Lots,        // the lot size set to the argument
    Real,        // the double "real" set to the argument
    Unsigned,    // the unsigned value set to the argument
    Counted,     // the value of the program's own kind set to the argument
    Forget,      // no reader knows the description any more
    TurnDouble,  // the description "plain" turned double
    TurnInteger, // ... and integer again
    AddUnbound,  // a description without a value of the security added at the end
};

struct TraceStep
{
    Step step;
    int argument = 0;
    uint32_t reader = 0;
    uint16_t packType = ChangeKind1;
};

std::string Number(double value)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// "reader:answer mask=<16 bytes hex> lp=value dp=value ... class/code" of the reader's record after a
// fill. A record whose mask is empty is never sent: its slots are not shown. Otherwise every slot that
// is not zero is, present or not, so that a slot left behind by an earlier fill shows.
std::string Trace(uint32_t reader, bool answer, const sCurrentParams& record)
{
    std::string text = std::to_string(reader) + ":" + (answer ? "1" : "0") + " mask=";
    static const char hex[] = "0123456789abcdef";
    bool any = false;
    for (uint8_t byte : record.mask)
    {
        text += {hex[byte >> 4], hex[byte & 15]};
        any = any || byte != 0;
    }
    for (int p = 0; any && p < ZEL_CURRENT_PARAMS_SLOTS; ++p)
    {
        if (record.ldata[p] != 0)
            text += " l" + std::to_string(p) + "=" + std::to_string(record.ldata[p]);
        if (record.ddata[p] != 0)
            text += " d" + std::to_string(p) + "=" + Number(record.ddata[p]);
    }
    text += std::string(" ") + record.class_code + "/" + record.sec_code;
    return text;
}

class SecurityFillTrace : public ::testing::TestWithParam<bool>
{
protected:
    SecurityFillTrace()
    {
        cls.SetClassCode("TQBR");
        cls.SetKind(1);
        for (const char* name :
             {"lotsize", "strike", "unsignedvalue", "counted", "plain", "mantissa", "real", "settledate"})
        {
            TS::Data::CParameter p(name);
            const std::string text = name;
            p.flags = text == "strike" || text == "mantissa" || text == "real" ? 1 : 0;
            cls.GetParDescs().push_back(p);
        }
        if (GetParam())
            container.SetChangesMarked();
        auto made = std::make_unique<TraceSecurity>();
        security = made.get();
        security->SetClass(&cls);
        security->SetSecCode("SBER");
        security->SetLotSize(10);
        security->SetStrikeStored(150);
        security->SetSettleDate(20250307);
        std::unique_ptr<CSecurity> owned = std::move(made);
        id = container.AddSecurity(owned)->GetId();
        for (uint32_t& reader : readers)
            reader = container.RegisterReader();
    }

    std::string Run(const TraceStep& s)
    {
        TS::Data::CParameter* plainDesc = &cls.GetParDescs()[4];
        switch (s.step)
        {
        case Step::Fill:
        {
            const uint32_t reader = readers[s.reader];
            const bool answer = security->FillRecord(reader, s.packType);
            // A description fill of a reader that knows the security leaves the values' record alone.
            if (s.packType == FullKind1 && security->IsKnownTo(reader))
                return std::to_string(s.reader) + ":" + (answer ? "1" : "0") + " description";
            return Trace(s.reader, answer, *CSecurity::GetCurrentParams(reader));
        }
        case Step::Lots:
            security->SetLotSize(s.argument);
            break;
        case Step::Real:
            security->real.SetStored(s.argument / 4.0);
            break;
        case Step::Unsigned:
            security->unsignedValue.SetValue(s.argument);
            break;
        case Step::Counted:
            security->counted.SetValue(s.argument);
            break;
        case Step::Forget:
            security->ResetDescriptionState();
            security->SetSendable(true);
            return "forget";
        case Step::TurnDouble:
            plainDesc->flags = 1;
            return "double";
        case Step::TurnInteger:
            plainDesc->flags = 0;
            return "integer";
        case Step::AddUnbound:
            cls.GetParDescs().emplace_back("unbound");
            return "unbound";
        }
        container.MarkChanged(id);
        return "set";
    }

    TS::CClass cls;
    TS::CSecurityContainer container{0};
    TraceSecurity* security = nullptr;
    uint64_t id = 0;
    uint32_t readers[2] = {};
};

TEST_P(SecurityFillTrace, EachFillCarriesWhatChangedForItsReader)
{
    const struct
    {
        TraceStep step;
        const char* expected;
    } steps[] = {
        {{Step::Fill, 0, 0, FullKind1}, "0:1 description"},
        {{Step::Fill, 0, 0},
         "0:1 mask=ff000000000000000000000000000000 l0=10 d1=150 l2=7 l3=3 l4=4294967291 d5=123456789012 "
         "d6=0.25 l7=20250307 TQBR/SBER"},
        {{Step::Fill, 0, 0}, "0:0 mask=00000000000000000000000000000000 /"},
        {{Step::Lots, 20}, "set"},
        {{Step::Fill, 0, 0}, "0:1 mask=01000000000000000000000000000000 l0=20 TQBR/SBER"},
        {{Step::Lots, 10}, "set"},
        {{Step::Fill, 0, 0}, "0:1 mask=01000000000000000000000000000000 l0=10 TQBR/SBER"},
        {{Step::Fill, 0, 1, FullKind1}, "1:1 description"},
        {{Step::Fill, 0, 1},
         "1:1 mask=ff000000000000000000000000000000 l0=10 d1=150 l2=7 l3=3 l4=4294967291 d5=123456789012 "
         "d6=0.25 l7=20250307 TQBR/SBER"},
        {{Step::Lots, 30}, "set"},
        {{Step::Lots, 10}, "set"},
        {{Step::Fill, 0, 1}, "1:0 mask=00000000000000000000000000000000 /"},
        {{Step::Fill, 0, 0}, "0:0 mask=00000000000000000000000000000000 /"},
        {{Step::Real, 3}, "set"},
        {{Step::Unsigned, -1}, "set"},
        {{Step::Counted, 4}, "set"},
        {{Step::Fill, 0, 0},
         "0:1 mask=4c000000000000000000000000000000 l2=4294967295 l3=12 d6=0.75 TQBR/SBER"},
        {{Step::Fill, 0, 1},
         "1:1 mask=4c000000000000000000000000000000 l2=4294967295 l3=12 d6=0.75 TQBR/SBER"},
        {{Step::TurnDouble}, "double"},
        {{Step::Fill, 0, 0},
         "0:1 mask=e0000000000000000000000000000000 d5=123456789012 d6=0.75 l7=20250307 TQBR/SBER"},
        {{Step::Fill, 0, 0}, "0:0 mask=00000000000000000000000000000000 /"},
        {{Step::TurnInteger}, "integer"},
        {{Step::Fill, 0, 0},
         "0:1 mask=e0000000000000000000000000000000 d5=123456789012 d6=0.75 l7=20250307 TQBR/SBER"},
        {{Step::Fill, 0, 1}, "1:0 mask=00000000000000000000000000000000 /"},
        {{Step::AddUnbound}, "unbound"},
        {{Step::Fill, 0, 0}, "0:0 mask=00000000000000000000000000000000 /"},
        {{Step::Fill, 0, 0, FullKind1}, "0:1 description"},
        {{Step::Fill, 0, 0},
         "0:1 mask=ff010000000000000000000000000000 l0=10 d1=150 l2=4294967295 l3=12 l4=4294967291 "
         "d5=123456789012 d6=0.75 l7=20250307 TQBR/SBER"},
        {{Step::Forget}, "forget"},
        {{Step::Lots, 40}, "set"},
        {{Step::Fill, 0, 1},
         "1:1 mask=ff010000000000000000000000000000 l0=40 d1=150 l2=4294967295 l3=12 l4=4294967291 "
         "d5=123456789012 d6=0.75 l7=20250307 TQBR/SBER"},
        {{Step::Fill, 0, 1},
         "1:1 mask=ff010000000000000000000000000000 l0=40 d1=150 l2=4294967295 l3=12 l4=4294967291 "
         "d5=123456789012 d6=0.75 l7=20250307 TQBR/SBER"},
        {{Step::Real, 8}, "set"},
        {{Step::Fill, 0, 0, Custom},
         "0:1 mask=ff010000000000000000000000000000 l0=40 d1=150 l2=4294967295 l3=12 l4=4294967291 "
         "d5=123456789012 d6=2 l7=20250307 TQBR/SBER"},
        {{Step::Fill, 0, 0, Custom},
         "0:1 mask=ff010000000000000000000000000000 l0=40 d1=150 l2=4294967295 l3=12 l4=4294967291 "
         "d5=123456789012 d6=2 l7=20250307 TQBR/SBER"},
    };
    int n = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE("step " + std::to_string(n++));
        EXPECT_EQ(Run(s.step), s.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Marked, SecurityFillTrace, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "ChangesMarked" : "ChangesCompared"; });
} // namespace
