/*
 * Reads the symbol names exported by the built library, sorts them and compares the whole list
 * with a fixed one, so a lost, renamed or extra export fails the test.
 */
#include "testsupport/ElfExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The library is bound by name: every function and variable of its interface is exported, nothing else.
TEST(MordalExports, TheInterfaceByNameAndNothingElse)
{
    std::vector<std::string> exported = testsupport::ExportedSymbols(MORDAL32_LIBRARY);
    // Sorting makes the result independent of the order in which the symbols were read; the
    // comparison below goes position by position.
    std::sort(exported.begin(), exported.end());
    // Must stay in the byte order std::sort gives, where capitals come before small letters:
    // "LogUser" precedes "Login" because 'U' is less than 'i', and "vWriteRandomSeed" precedes
    // "vvAskBool". A new export put in the wrong place fails the test even when its name is right.
    const std::vector<std::string> expected = {"ArgStr", "ChanPassword", "CheckSignStream", "ExiMordl", "HaveSystemMessage", "LogMan", "LogOut", "LogUser", "Login", "MD5Final", "MD5Init", "MD5Update", "Protect", "ProtectStream", "SetRealloc", "StoreKeyIsCallback", "SystemMessage", "SystemMessageStream", "Unprotect", "UnprotectStream", "vANSI", "vArgument", "vAskBool", "vAskPwd", "vAskRandom", "vAskString", "vAskWhenNeed", "vAsynchEvent", "vBurnUser", "vCalloc", "vCfgHeading", "vChanInfo", "vCheckRandomBytes", "vCommonTrace", "vCopyStream", "vDateTime", "vDelUser", "vDummyRealloc", "vDummyStream", "vDump", "vEditorFilter", "vEncryptRandom", "vExit", "vFFlush", "vFPrint", "vFileStream", "vFingerPrint", "vFlush", "vFngPrint", "vFree", "vFreeContext", "vGMT", "vGenKey", "vGetKeyId", "vGetMemTotal", "vGetRandomBytes", "vGetUser", "vHandleStream", "vHeapCheck", "vHelp", "vIORet", "vIcon", "vIniUser", "vInit", "vInitContext", "vInstallKeyBase", "vInstance", "vIsContextInitialized", "vKeyIs", "vKeyReadRetry", "vKeyReadRetryAsk", "vKeyReadRetryFail", "vLookMemStream", "vMakeArgV", "vMalloc", "vMemAdd", "vMemDec", "vMemICmp", "vMemStream", "vMemStreamTail", "vMessage", "vNewName", "vOEM", "vPackUser", "vParseCfg", "vPrint", "vPublicRSA", "vPutUser", "vReadRandomSeed", "vRealloc", "vSecretRSA", "vSetFindChan", "vSetRandomBytes", "vSetTickActivity", "vSettings", "vStartActivity", "vStatNoiseDelta", "vStatNoiseInd", "vStatNoiseVal", "vStdErr", "vStdOut", "vStopActivity", "vStrNICmp", "vTempFileStream", "vTempMemStream", "vTempStream", "vTickActivity", "vTickActivityDefault", "vTimeNow", "vTrace", "vVarKeyIs", "vWriteRandomSeed", "vvAskBool", "vvAskString", "vvFPrint", "vvHelp", "vvMessage", "vvPrint"};
    // Vector equality also compares the lengths, so a name listed twice on one side fails too.
    EXPECT_EQ(exported, expected);
}
