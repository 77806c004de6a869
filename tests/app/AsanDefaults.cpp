// The program's windows include the quick view, whose Qt WebEngine (a system
// library) frees some of its own objects through a base class of another
// size on every page it drops. That check cannot tell those from ours in this
// binary, so it is off here; the modules' own tests keep it. Leak checks stay.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
