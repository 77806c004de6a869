// Qt WebEngine, a system library, frees some of its own objects through a
// base class of another size (a new/delete mismatch on every page load) and
// leaves its threads' objects, and those of the GL drivers it loads, to the
// end of the process. Neither check can tell those from ours in this binary,
// so both are off here; the picture routines themselves are checked for
// leaks by the imaging tests, which run without WebEngine.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:leak_check_at_exit=0";
}
#endif
