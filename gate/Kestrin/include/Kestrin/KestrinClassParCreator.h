#pragma once
// The gate's class parameter creator: fills a gate class's parameter descriptions from its ".dsc" file
// and the schemes, after emptying what the class held.

#include "Schemes/ClassParCreator.h"

namespace TS::Kestrin
{
class CKestrinGlobal;

class CKestrinClassParCreator : public TS::CClassParCreator
{
public:
    explicit CKestrinClassParCreator(CKestrinGlobal* globalData);
    ~CKestrinClassParCreator() override;

    // False for a class that is not a gate class; the descriptions emptied, then the kernel's fill; an
    // exception is reported (Error 16) and gives false.
    bool CreateClassParams(TS::CClass* cls, const Library::Ini::CIniFile& settings) override;

private:
    CKestrinGlobal* m_globalData;
};
} // namespace TS::Kestrin
