// Entry point of every benchmark executable: the server parameters of the bench run,
// a QCoreApplication for the Qt parts, then Google Benchmark.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "TestDatabase.h"

int main(int argc, char** argv)
{
    BlTest::LoadDatabaseEnvironment();
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
