// A stand-in of the optional dialog-controls library: records the calls it gets and answers with fixed
// values, so that a test sees which calls went through it.

#include <cstdint>

extern "C"
{
    struct FakeVCtrlsCalls
    {
        int dialogs;
        int messageBoxes;
        const void* lastTemplate;
        void* lastParent;
        const char* lastText;
    };

    __attribute__((visibility("default"))) FakeVCtrlsCalls fakeVCtrlsCalls = {};

    __attribute__((visibility("default"))) intptr_t VShowDialog(void* processModule, const void* dialog,
                                                                intptr_t, void* parent, void*, intptr_t)
    {
        ++fakeVCtrlsCalls.dialogs;
        fakeVCtrlsCalls.lastTemplate = dialog;
        fakeVCtrlsCalls.lastParent = parent;
        return processModule != nullptr ? 4242 : -1;
    }

    __attribute__((visibility("default"))) int VMessageBox(void* parent, const char* text, const char*,
                                                           uint32_t)
    {
        ++fakeVCtrlsCalls.messageBoxes;
        fakeVCtrlsCalls.lastParent = parent;
        fakeVCtrlsCalls.lastText = text;
        return 77;
    }
}
