// A module with one exported function, loaded by the module loader's tests under several names.
extern "C" __attribute__((visibility("default"))) int PlatformProbeValue()
{
    return 42;
}
