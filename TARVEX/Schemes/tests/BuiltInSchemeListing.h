#pragma once
// The built-in scheme's content as listed in its definition: descriptions in document order with their
// Info numbers, the flag groups and the scales. The checks compare the embedded document with it.

namespace BuiltInSchemeListing
{
// "<db_name> <Info>", "<db_name> empty" (Info present and empty) or "<db_name>" (no Info); a repeated
// description is marked "(again)".
inline constexpr const char* Order =
    "complexproduct 299, origfacevalue 280, lot 80, stepqty 209, maxqty 94, minqty 97, "
    "settledate 155, realminstep 144, prevopenintr 208, openintr 105, contractmult 207, expdate 49, "
    "curstepprice, optionkind, settlemethod 54, futuretype 54, anontrade, marg empty, "
    "closeprice 21, open 111, monenddate 98, monstartdate 100, evnenddate 44, evnstartdate 46, "
    "enddate 42, startdate 160, crossrate 29, prevprice 126, min 85, lowval 85, max 58, highval 58, "
    "pchange 71, openvalue 115, iopen 115, ichange 17, currentvalue 32, waprice 179, valtoday 175, "
    "tradechange 171, realvmprice 145, pricemin 136, pricemax 135, prevsettleprice 127, "
    "prevwaprice 130, percentrate 120, monendtime 99, monstarttime 101, evnendtime 45, "
    "evnstarttime 47, clprice 24, change 17, high 56, low 83, voltoday 178, value 176, qty 139, "
    "numtrades 107, lastchange 71, time 170, changetime 18, lotsize 81, theorprice 169, "
    "volatility 177, bgop 10, bgonp 9, strike, marketcondition 220, ispercent, "
    "curstepprice (again), optiontype, optionbase, stepprice 163, holddepo 59, selldepo 153, "
    "buydepo 16, settleprice 156, last 69, numoffers 106, numbids 104, offerdeptht 110, "
    "biddeptht 13, offerdepth 109, offer 108, biddepth 12, bid 11, tradingstatus 174, status 162, "
    "lowoffer 84, highbid 57, marketprice 88, marketpricetoday 90, marketprice2 89, "
    "admittedquote 2, issuesize 66, prevdate 123, quotebasis 217, prevadmittedquot 122, lastbid 70, "
    "lastoffer 74, prevlegalclosepr 124, openperiodprice 113, counterprice 26, min_curr_last 95, "
    "prevlotsize 125, lotsizechangedat 82, plannedtime 121, starttime 161, endtime 43, auctprice 6, "
    "auctvalue 7, auctvolume 8, imbalance 62, marketvolb 91, marketvols 92, issuesizeplaced 67, "
    "currencyid 30, centralrate 185, prevcentralrate 184, collateral 186, cbrate 187, "
    "priceminusprevwa 137, baseprice 188, rth 189, rtl 190, k_h 191, k_l 192, settlecode 154, "
    "tradingphase 173, lcurrentprice 77, lcloseprice 76, rc 142, rcrub 143, rtl_rub 151, "
    "rth_rub 150, qtyend_rub 140, repocrate 146, repolrate 149, repohrate 148, lpenrate 86, "
    "hpenrate 60, repodiscount 147, discount 34, discount_l 36, discount_h 35, gfuse 195, "
    "sfuse 196, iscurr 197, lastvalue 75, primarydist empty, yieldatprevwapr empty, "
    "nextcoupon empty, buybackprice empty, buybackdate empty, yield 180, couponvalue 206, "
    "couponperiod 216, yieldatwaprice 182, closeyield 23, min_curr_last_ti 96, duration 41, "
    "dporderindicator 33, auctnumtrades 5, numcontracts 105, steppriceprcl 165, steppricecl 164, "
    "steppriceprcl 165 (again), clstate 25, exch_pay 48, firstopen 52, lastclose 72, "
    "prevsettlevol 128, priceboundup 132, pricebounddown 131, listlevel empty, auctlcurrentpric 4, "
    "dpvalindicatorbu 39, dpvalindicatorse 40, sectype empty, fullcoveredflag empty, "
    "settledate1 empty, tradingphase 173 (again), steppricet 163, accruedint 1";

// "<flags>: <db_name>, ..." per flag group.
inline constexpr const char* FlagGroups[] = {
    "PAR_F_DOUBLE: "
    "origfacevalue, stepqty, maxqty, minqty, realminstep, prevopenintr, openintr, contractmult, "
    "valtoday, voltoday, value, qty, stepprice, offerdeptht, biddeptht, offerdepth, biddepth, "
    "imbalance, marketvolb, marketvols, rth, rtl, k_h, k_l, qtyend_rub, repocrate, repolrate, "
    "repohrate, lpenrate, hpenrate, repodiscount, discount, discount_l, discount_h, numcontracts, "
    "exch_pay, prevsettlevol",
    "PAR_F_DOUBLE|PAR_F_SCALE: "
    "closeprice, open, prevprice, min, lowval, max, highval, openvalue, iopen, ichange, "
    "currentvalue, waprice, tradechange, realvmprice, pricemin, pricemax, prevsettleprice, "
    "prevwaprice, clprice, change, high, low, theorprice, strike, settleprice, last, offer, bid, "
    "cbrate, rc, rcrub, rtl_rub, rth_rub, firstopen, lastclose, accruedint",
    "PAR_F_ENUM: "
    "curstepprice, optionkind, settlemethod, futuretype, anontrade, marg, marketcondition, "
    "ispercent, optiontype, optionbase, tradingstatus, status, quotebasis, currencyid, collateral, "
    "settlecode, tradingphase, gfuse, sfuse, iscurr, primarydist, dporderindicator, clstate, "
    "dpvalindicatorbu, dpvalindicatorse, sectype, fullcoveredflag",
    "PAR_F_INT: "
    "complexproduct, lot, percentrate, numtrades, lastchange, lotsize, volatility, bgop, bgonp, "
    "holddepo, selldepo, buydepo, numoffers, numbids, auctvolume, couponperiod, duration, "
    "auctnumtrades, steppriceprcl, steppricecl, listlevel, steppricet",
    "PAR_F_INT|PAR_F_SCALE|PAR_F_APPLY_CROSS_RATE: "
    "marketprice, marketpricetoday, marketprice2, admittedquote, prevadmittedquot, lastbid, "
    "lastoffer, prevlegalclosepr, openperiodprice, counterprice, min_curr_last, auctprice, "
    "priceminusprevwa, baseprice, lcurrentprice, lcloseprice, buybackprice, priceboundup, "
    "pricebounddown, auctlcurrentpric",
    "PAR_F_DATE: "
    "settledate, expdate, monenddate, monstartdate, evnenddate, evnstartdate, enddate, startdate, "
    "prevdate, lotsizechangedat, nextcoupon, buybackdate, settledate1",
    "PAR_F_TIME: "
    "monendtime, monstarttime, evnendtime, evnstarttime, time, changetime, plannedtime, starttime, "
    "endtime, min_curr_last_ti",
    "PAR_F_INT|PAR_F_APPLY_CROSS_RATE: "
    "yieldatprevwapr, yield, yieldatwaprice, closeyield",
    "PAR_F_INT|PAR_F_SCALE: "
    "crossrate, pchange, lastvalue",
    "PAR_F_INT|PAR_F_SCALE|PAR_F_APPLY_CROSS_RATE|PAR_F_LIMIT: "
    "lowoffer, highbid",
    "PAR_F_DOUBLE|PAR_F_LIMIT: "
    "issuesize, issuesizeplaced",
    "PAR_F_DOUBLE|PAR_F_APPLY_CROSS_RATE: "
    "auctvalue, couponvalue",
    "PAR_F_DOUBLE|PAR_F_SCALE|PAR_F_APPLY_CROSS_RATE: "
    "centralrate, prevcentralrate",
    "PAR_F_INT|PAR_F_LIMIT: "
    "prevlotsize",
};

// "<scale>: <db_name>, ..."; descriptions not listed have no scale.
inline constexpr const char* Scales[] = {
    "0: "
    "stepqty, maxqty, minqty, prevopenintr, openintr, voltoday, qty, offerdeptht, biddeptht, "
    "offerdepth, biddepth, numcontracts",
    "2: "
    "valtoday, percentrate, value, lastchange, bgop, bgonp, holddepo, selldepo, buydepo, auctvalue, "
    "qtyend_rub, repocrate, repolrate, repohrate, lpenrate, hpenrate, yieldatprevwapr, yield, "
    "couponvalue, yieldatwaprice, closeyield, duration, exch_pay, prevsettlevol",
    "3: "
    "volatility, repodiscount, discount, discount_l, discount_h",
    "4: "
    "contractmult, rth, rtl, k_h, k_l",
    "5: "
    "steppriceprcl, steppricecl",
    "6: "
    "stepprice, steppricet",
    "8: "
    "origfacevalue",
    "10: "
    "realminstep",
};
} // namespace BuiltInSchemeListing
