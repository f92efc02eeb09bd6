// A host that exports C functions of the same names as the engine's must not
// capture the module's own calls: the module binds its references to itself.
#include <gtest/gtest.h>

#include <cstdint>

#include "test_host.h"

namespace {

int hostNoteOnCalls = 0;

}  // namespace

// Exported by this test executable, as a host program with a function of
// that name would.
extern "C" __attribute__((visibility("default"))) void NoteOn(void *, std::uint8_t, std::uint8_t) { ++hostNoteOnCalls; }

namespace {

using namespace host;

TEST(SymbolBinding, TheModuleCallsItsOwnFunctions) {
    resetState();
    Plugin plugin;
    renderLeft(plugin, 4096);
    plugin.sendMidi(0x90, 60, 100);
    EXPECT_GE(firstSound(renderLeft(plugin, 4096)), 0);
    EXPECT_EQ(hostNoteOnCalls, 0);
}

}  // namespace
