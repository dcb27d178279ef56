// The main() of every test program: sets the environment the tests run in, creates the Qt application
// object the layers expect (SQL drivers, event loops), then runs GoogleTest.
// (CTest cannot hand several environment variables to discovered GoogleTest cases reliably, so the
// values are compiled in.)
#include <gtest/gtest.h>

#ifdef VELTRA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) && defined(VELTRA_TEST_PULSE_DIR)
// Tests that reach the sound server load the ALSA plugins at run time, and with them libraries whose
// constructors allocate memory they keep until the process ends, then unload them: LeakSanitizer would
// count that as ours. Full stack walks let the suppression see that the allocation came from a library's
// constructor.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
#endif
#if defined(__SANITIZE_ADDRESS__)
// libshout 2.4 (the internet stream, also in the window's tests) keeps a few bytes of every refused login
// and its handles to itself; the libraries loaded by the sound server's client as above; Qt on a real X
// display (the tests that read the screen) opens the session bus, whose library keeps its connection's
// buffers to the end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\nleak:libshout.so\nleak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VELTRA_TEST_BIN", VELTRA_TEST_BIN, 1);
#ifdef VELTRA_TEST_PULSE_DIR
    // The throwaway sound server of the "pulse" fixture.
    setenv("XDG_RUNTIME_DIR", VELTRA_TEST_PULSE_DIR, 1);
    setenv("PULSE_SERVER", "unix:" VELTRA_TEST_PULSE_DIR "/pulse/native", 1);
#endif
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
