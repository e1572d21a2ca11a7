#pragma once
// The server's data files the data-file benchmarks load: class.ny with one class "EQ" of N securities
// (sec_id 1 to N) and 30 dynamic parameters, and data.ny with every security's current values.

#include "nygen/Description.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

namespace datafile_bench
{
constexpr int Parameters = 30; // "last" and "prevprice" (doubles), then 28 integers

// Names of the built-in parameter scheme, which the CSV mode's class parameter file must use too.
inline const char* const ParameterNames[Parameters] = {
    "last",         "prevprice",   "complexproduct", "lot",      "stepqty",      "maxqty",
    "minqty",       "realminstep", "prevopenintr",   "openintr", "contractmult", "optionkind",
    "settlemethod", "futuretype",  "anontrade",      "marg",     "closeprice",   "open",
    "crossrate",    "min",         "lowval",         "max",      "highval",      "pchange",
    "waprice",      "valtoday",    "numtrades",      "voltoday", "value",        "qty"};

// Writes class.ny and data.ny into the folder and waits until they are on the disk, so that the loads do
// not wait for the set-up's writing. Every security's face unit is "RUB"; with `twoCurrencies` the face
// unit and the trade currency are "RUB" and "USD" in turn. The first `changed` securities have their
// current values moved by `step` (their last price, and every integer value).
inline void WriteServerFiles(const std::string& folder, int securities, bool twoCurrencies, int changed = 0,
                             int step = 0)
{
    nygen::ClassPlan cls;
    cls.class_id = 1;
    cls.class_code = "EQ";
    for (int i = 0; i < Parameters; ++i)
    {
        PARAMS_DESC param;
        param.par_id = static_cast<uint16_t>(i + 1);
        param.flags = i < 2 ? 1 : 0;
        param.scale = 2;
        std::snprintf(param.db_name, sizeof param.db_name, "%s", ParameterNames[i]);
        param.names.push_back({9, ParameterNames[i], std::string("Parameter ") + ParameterNames[i], ""});
        cls.params.push_back(param);
    }
    nygen::Description set;
    set.data.maxElements = static_cast<uint32_t>(securities + 1);
    for (int i = 0; i < securities; ++i)
    {
        SECURITY_DESC security;
        security.sec_id = static_cast<uint32_t>(i + 1);
        std::snprintf(security.sec_code, sizeof security.sec_code, "S%d", i);
        std::snprintf(security.ISIN, sizeof security.ISIN, "RU%d", i);
        const char* currency = twoCurrencies && i % 2 != 0 ? "USD" : "RUB";
        std::snprintf(security.face_unit, sizeof security.face_unit, "%s", currency);
        if (twoCurrencies)
            std::snprintf(security.trade_currency, sizeof security.trade_currency, "%s", currency);
        security.sec_type = 1;
        security.scale = 2;
        security.lot_size = 10;
        security.names.push_back({25, "S" + std::to_string(i), "Security " + std::to_string(i)});
        cls.securities.push_back(std::move(security));
        nygen::ElementPlan element;
        element.sec_id = static_cast<uint32_t>(i + 1);
        element.class_id = 1;
        const int moved = i < changed ? step : 0;
        element.doubles[0] = 100.25 + i % 900 + moved;
        element.doubles[1] = 100.0 + i % 900;
        for (int p = 2; p < Parameters; ++p)
            element.ints[static_cast<uint8_t>(p)] = i + p + moved;
        set.data.elements.push_back(std::move(element));
    }
    set.classes.push_back(std::move(cls));
    for (const std::string& path : nygen::WriteFiles(set, folder))
    {
        const int file = ::open(path.c_str(), O_RDONLY);
        if (file >= 0)
        {
            ::fsync(file);
            ::close(file);
        }
    }
}
} // namespace datafile_bench
