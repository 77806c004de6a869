#pragma once
// The cases of a test binary run one per process under ctest, and all in one
// process (shuffled, repeated) when the binary is run by hand. Process-wide
// state a case changes is put back as the case ends, so that no case sees what
// an earlier one left: the values registered here, posted deletions, and the
// settings files under the private XDG_CONFIG_HOME.

#include <functional>
#include <tuple>

namespace TestIsolation {
using Restore = std::function<void()>;
using Save = std::function<Restore()>;

// Save is called as each case starts; what it returns, as the case ends (in
// the reverse order of registration). Make one at namespace scope in a file
// linked into the test binary.
struct Registration {
    explicit Registration(Save save);
};

// Copies the variables now; the returned function assigns the copies back.
template <typename... T>
Restore snapshot(T&... variables)
{
    return [saved = std::make_tuple(variables...), targets = std::tie(variables...)]() mutable { targets = saved; };
}

// Puts variables back as a scope ends: a hook that a test replaces, say.
class Keep {
public:
    template <typename... T>
    explicit Keep(T&... variables) : restore_(snapshot(variables...))
    {
    }
    ~Keep() { restore_(); }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

private:
    Restore restore_;
};

// Called once by the test main, after InitGoogleTest.
void install();
} // namespace TestIsolation
