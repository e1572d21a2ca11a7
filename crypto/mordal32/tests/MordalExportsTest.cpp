#include "testsupport/ElfExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The library is bound by name: every function and variable of its interface is exported, nothing else.
TEST(MordalExports, TheInterfaceByNameAndNothingElse)
{
    std::vector<std::string> exported = testsupport::ExportedSymbols(MORDAL32_LIBRARY);
    std::sort(exported.begin(), exported.end());
    const std::vector<std::string> expected = {
        "ArgStr", "ExiMordl", "MD5Final", "MD5Init", "MD5Update", "vANSI", "vArgument", "vAskBool", "vAskPwd",
        "vAskRandom", "vAskString", "vAsynchEvent", "vCalloc", "vCfgHeading", "vCheckRandomBytes", "vCommonTrace",
        "vCopyStream", "vDateTime", "vDummyRealloc", "vDummyStream", "vDump", "vEditorFilter", "vEncryptRandom",
        "vExit", "vFFlush", "vFPrint", "vFileStream", "vFlush", "vFree", "vFreeContext", "vGMT", "vGetMemTotal",
        "vGetRandomBytes", "vHandleStream", "vHeapCheck", "vHelp", "vIORet", "vIcon", "vInit", "vInitContext",
        "vInstance", "vIsContextInitialized", "vKeyReadRetry", "vKeyReadRetryAsk", "vKeyReadRetryFail",
        "vLookMemStream", "vMakeArgV", "vMalloc", "vMemAdd", "vMemDec", "vMemICmp", "vMemStream", "vMemStreamTail",
        "vMessage", "vNewName", "vOEM", "vParseCfg", "vPrint", "vReadRandomSeed", "vRealloc", "vSetRandomBytes",
        "vSetTickActivity", "vSettings", "vStartActivity", "vStatNoiseDelta", "vStatNoiseInd", "vStatNoiseVal",
        "vStdErr", "vStdOut", "vStopActivity", "vStrNICmp", "vTempFileStream", "vTempMemStream", "vTempStream",
        "vTickActivity", "vTickActivityDefault", "vTimeNow", "vTrace", "vWriteRandomSeed", "vvAskBool",
        "vvAskString", "vvFPrint", "vvHelp", "vvMessage", "vvPrint"};
    EXPECT_EQ(exported, expected);
}
