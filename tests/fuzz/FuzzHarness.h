#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

// The shape every fuzz target shares. The application is made once, offscreen
// and quiet; each input goes to the target's feed function as bytes, and then
// the events it posted are delivered and the objects it let go are deleted, so
// that the work an input schedules runs under the sanitizers too.
//
// A target is a class with a default constructor (made once, before the
// first input, so that what it sets up is not taken for what an input
// leaked; destroyed when the run ends, before the last leak check) and void feed(const QByteArray&):
//
//     NOVK_FUZZ_TARGET(CardRecords)
class FuzzHarness {
public:
    static void start(int* argc, char*** argv);
    static void run(const std::uint8_t* data, std::size_t size, const std::function<void(const QByteArray&)>& feed);
    // Delivers the posted events and deletes the objects let go.
    static void settle();
};

#define NOVK_FUZZ_TARGET(Target)                                                                   \
    namespace {                                                                                    \
    Target* fuzzTarget = nullptr;                                                                  \
    }                                                                                              \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                   \
    {                                                                                              \
        FuzzHarness::start(argc, argv);                                                            \
        fuzzTarget = new Target;                                                                   \
        FuzzHarness::settle();                                                                     \
        std::atexit([] { delete fuzzTarget; });                                                    \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)              \
    {                                                                                              \
        FuzzHarness::run(data, size, [](const QByteArray& input) { fuzzTarget->feed(input); });    \
        return 0;                                                                                  \
    }
