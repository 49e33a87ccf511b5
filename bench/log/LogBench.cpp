// Costs that every routine of the program pays: raising and catching an exception (each raise
// takes its call stack for the exception log), and one line of the program log.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uHostObjects.h"
#include "uLog.h"

namespace {

// the logs of the benchmark go to a folder of its own, never to the user's data folder
void UseScratchDataFolder()
{
    static QTemporaryDir dir;
    setenv("XDG_DATA_HOME", dir.path().toLocal8Bit().constData(), 1);
    CreateHostObjects();
}

__attribute__((noinline)) void RaiseAt(int depth)
{
    if (depth > 0) {
        RaiseAt(depth - 1);
        asm volatile("");
        return;
    }
    throw EConvertError(QStringLiteral("not a number"));
}

void BM_RaiseAndCatch(benchmark::State& state)
{
    const int depth = int(state.range(0));
    for (auto _ : state) {
        try {
            RaiseAt(depth);
        } catch (const std::exception& e) {
            benchmark::DoNotOptimize(&e);
        }
    }
}
BENCHMARK(BM_RaiseAndCatch)->Arg(2)->Arg(20);

void BM_WriteLogLine(benchmark::State& state)
{
    UseScratchDataFolder();
    const QString text = QStringLiteral("Imported product 12345 of 67890: sku ABC-123, 14 attribute values");
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteLogLine(text));
    FreeLogs();
}
BENCHMARK(BM_WriteLogLine);

void BM_LogException(benchmark::State& state)
{
    UseScratchDataFolder();
    for (auto _ : state) {
        try {
            RaiseAt(5);
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TBench.Run()"));
        }
    }
    FreeLogs();
}
BENCHMARK(BM_LogException);

} // namespace
