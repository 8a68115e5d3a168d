// make histories: random histories of one machine, each drawn from a seed and
// checked step by step, for a number of histories or a number of seconds; a failure
// prints its seed and the shortest history that still fails. Closes with how many
// retired a picture of Quarvent's own and met one held, and "N passed, M failed".
//
//   histories [--histories N] [--seconds S] [--seed S] [--steps N] [--tally yes]
//   --seed S alone replays that one history; --tally yes runs every history and
//   counts the failures, naming each seed, without shrinking or stopping at five.
#include "history.h"
#include "own_pictures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    long histories = 0, seconds = 0, mostSteps = 40;
    unsigned long long seed = 0;
    bool seedGiven = false, tally = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--histories")
            histories = atol(argv[i + 1]);
        else if (option == "--seconds")
            seconds = atol(argv[i + 1]);
        else if (option == "--steps")
            mostSteps = atol(argv[i + 1]);
        else if (option == "--tally")
            tally = std::string(argv[i + 1]) == "yes";
        else if (option == "--seed") {
            seed = strtoull(argv[i + 1], nullptr, 10);
            seedGiven = true;
        } else {
            fprintf(stderr, "histories: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (seedGiven && !histories && !seconds)
        histories = 1;
    if (!histories && !seconds)
        seconds = 60;
    if (!seedGiven)
        seed = (unsigned long long)std::chrono::system_clock::now().time_since_epoch().count() % 1000000007ULL;
    printf("Random histories of one machine, from seed %llu, %s\n", seed,
           histories ? (std::to_string(histories) + " of them").c_str()
                     : ("for " + std::to_string(seconds) + " s").c_str());
    fflush(stdout);

    auto start = std::chrono::steady_clock::now();
    long passed = 0, failed = 0, retired = 0, metHeld = 0;
    for (unsigned long long n = 0;; ++n) {
        if (histories && passed + failed >= histories)
            break;
        if (!histories && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds))
            break;
        Histories::History history = Histories::Draw(seed + n, int(mostSteps));
        Histories::Outcome outcome = Histories::Run(history);
        retired += outcome.runsThatRetired > 0;
        metHeld += outcome.runsThatMetARetiringHeld > 0;
        if (outcome.passed) {
            ++passed;
            continue;
        }
        ++failed;
        if (tally) {
            printf("FAILED: the history of seed %llu: %s\n", seed + n, outcome.problem.c_str());
            fflush(stdout);
            continue;
        }
        Histories::History shortest = Histories::Shrink(history);
        printf("\nFAILED: the history of seed %llu (%zu steps) broke a promise after step %zu:\n  %s\n"
               "The shortest history that still fails, %zu steps (replay: make histories SEED=%llu):\n%s",
               seed + n, history.steps.size(), outcome.failedStep + 1, outcome.problem.c_str(), shortest.steps.size(),
               seed + n, Histories::Describe(shortest).c_str());
        fflush(stdout);
        if (failed >= 5)
            break;  // enough to go on with
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("\nRandom histories: %.0f s. In %ld of them a run retired a previous picture of Quarvent's own, and in\n"
           "%ld a run found one it retired held by another program (%d kept).\n%ld passed, %ld failed\n",
           took, retired, metHeld, KeptEarlierPictures, passed, failed);
    return failed ? 1 : 0;
}
