/*
 * Rebuilds the parameter descriptions of one class and turns a failure into a logged error and a
 * false result. A class of another type, or a null one, is refused before anything is touched.
 */
#include "Kestrin/KestrinClassParCreator.h"

#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinGlobal.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <exception>

namespace TS::Kestrin
{
CKestrinClassParCreator::CKestrinClassParCreator(CKestrinGlobal* globalData)
    : TS::CClassParCreator(globalData), m_globalData(globalData)
{
}

CKestrinClassParCreator::~CKestrinClassParCreator() = default;

bool CKestrinClassParCreator::CreateClassParams(TS::CClass* cls, const Library::Ini::CIniFile& settings)
{
    auto* gateClass = dynamic_cast<TS::Data::CKestrinClass*>(cls);
    if (gateClass == nullptr)
        return false;
    // Cleared before the build, so a repeated call does not append to the earlier descriptions.
    gateClass->GetParDescs().clear();
    try
    {
        // A standard exception thrown here ends in the handler below and does not reach the
        // caller.
        CreateForClass(gateClass, settings);
    }
    catch (const std::exception& e)
    {
        CSyslog::Submit(
            AppendSyslogParam(NewSyslogError(Syslog::Error::UnableFillParCreatorByCause, g_Syslog), e.what()),
            g_Syslog);
        return false;
    }
    return true;
}
} // namespace TS::Kestrin
