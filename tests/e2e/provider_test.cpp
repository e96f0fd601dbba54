// SPDX-License-Identifier: MIT
// The libusb 0.1 that the terminals run on is the one they were built against: a build for
// libusb-compat must not quietly run on another provider found first on the machine.
#include "otherterminal.h"
#include "terminalsession.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The files that process pid has mapped whose names begin with prefix, each by its real path.
std::vector<std::filesystem::path> mappedLibraries(pid_t pid, const std::string &prefix)
{
    std::vector<std::filesystem::path> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::filesystem::path file = line.substr(slash);
        if (file.filename().string().starts_with(prefix) &&
            std::find(found.begin(), found.end(), file) == found.end())
            found.push_back(file);
    }
    return found;
}

class Provider : public TerminalTest
{
protected:
    // What the build linked: the library of libusb 0.1's soname in pkg-config's libdir (its
    // libusb.so may be a linker script), followed to its file.
    const std::filesystem::path linked =
        std::filesystem::canonical(std::filesystem::path(LIBUSB_LIBDIR) / "libusb-0.1.so.4");
    // libusb-compat's pkg-config file names the library it runs over; the original names none.
    const std::string emulatedBy = LIBUSB_EMULATED_BY;

    void expectTheLinkedProvider(pid_t pid, const char *whose)
    {
        EXPECT_EQ(mappedLibraries(pid, "libusb-0.1.so"), std::vector{linked}) << whose;
        if (!emulatedBy.empty()) {
            EXPECT_EQ(mappedLibraries(pid, emulatedBy + ".so").size(), 1u)
                << whose << ": " << emulatedBy << " under " << linked;
        }
    }
};

TEST_F(Provider, BothTerminalsRunOnTheLibusbTheyWereBuiltAgainst)
{
    auto device = plug();
    start();
    ASSERT_TRUE(waitForStatus(Connected));
    expectTheLinkedProvider(::getpid(), "this terminal");

    OtherTerminal other;
    // Until the loader has mapped the program's libraries, and compat's constructor the one
    // under it; a provider that never comes fails below.
    waitUntil(
        [&] {
            return !mappedLibraries(other.pid(), "libusb-0.1.so").empty() &&
                   (emulatedBy.empty() ||
                    !mappedLibraries(other.pid(), emulatedBy + ".so").empty());
        },
        5s);
    expectTheLinkedProvider(other.pid(), "the other terminal");
    other.end();
}

} // namespace
} // namespace e2e
