/*
 * Builds one master table per store, source, table kind and size, caches it in masters_ by a key,
 * and copies it into a per-store run directory for each workload. RunAll walks the sizes and
 * workloads, and Measure repeats each workload over warm-ups and timed runs, rotating the stores.
 * It then checks that every store found the same records and prints a line per workload through
 * ResultTable. Masters are dropped after each size, and the temporary root with everything under
 * it goes when the runner is destroyed.
 */
#include "bench/BenchRunner.h"

#include "bench/Figures.h"
#include "bench/HeapCounter.h"
#include "bench/Writers.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace fs = std::filesystem;

namespace {

// The row of the fill that builds each size's tables.
const std::string FillName = "fill an empty table, exclusive / one transaction (one run)";
// Timed runs of the writers' figure at most: every run starts processes and fills a new table.
constexpr int WriterRuns = 3;

using Clock = std::chrono::steady_clock;

// A steady clock, so changes to the wall clock cannot bend a timing.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// For example 3145728 bytes gives 3.0.
double Megabytes(std::size_t bytes) {
    return static_cast<double>(bytes) / (1024 * 1024);
}

// Every store found, read back and handled what the first did.
bool AllSame(const std::vector<SideResult>& results) {
    // at(0) throws on an empty list, that is, when no store was given.
    const SideResult& first = results.at(0);
    return std::all_of(results.begin(), results.end(), [&](const SideResult& side) {
        // Only the digests and the record counts are compared; times and memory may differ freely.
        return side.Found == first.Found && side.Checked == first.Checked && side.Records == first.Records;
    });
}

void ReportDisagreement(const std::string& name, std::int32_t n, const std::vector<BenchStore*>& stores,
                        const std::vector<SideResult>& results) {
    std::cerr << name << " at " << n << ":";
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const SideResult& side = results[i];
        // One clause per store, separated by semicolons, all on one line.
        std::cerr << (i ? ";" : "") << " " << stores[i]->Name() << " found " << side.Found.Count
                  << " records (sum " << side.Found.Sum << "), checked " << side.Checked.Count << " (sum "
                  << side.Checked.Sum << "), handled " << side.Records;
    }
    std::cerr << "\n";
}

// The results with the cost per record taken over the records found.
std::vector<SideResult> PerFound(std::vector<SideResult> results) {
    // The table divides cost by Records, so a filter over 1000 records that found 100 is charged
    // per each of the 100.
    for (SideResult& side : results) side.Records = side.Found.Count;
    return results;
}

}  // namespace

BenchRunner::BenchRunner(RunSettings settings, std::ostream& out)
    : settings_(std::move(settings)), out_(out) {
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the string is passed
    // mutably and read back afterwards.
    std::string pattern = (fs::temp_directory_path() / "keyvale-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory at " + pattern);
    root_ = pattern;
}

BenchRunner::~BenchRunner() {
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

const fs::path& BenchRunner::Master(Source source, TableKind kind, std::int32_t n, BenchStore& store,
                                    SideResult* build) {
    // The store's name is part of the key, so each store gets its own master; for a store named S
    // with memos, a plain table and n = 1000, the key is S-memos-plain-1000.
    const std::string key = store.Name() + (source == Source::Memos ? "-memos-" : "-records-") +
                            (kind == TableKind::Plain ? "plain-" : "") + std::to_string(n);
    auto found = masters_.find(key);
    // On a hit, build is left untouched; it is filled only when the master is first made.
    if (found != masters_.end()) return found->second;
    const fs::path directory = root_ / key;
    fs::create_directories(directory);
    store.Create(directory, kind);
    // The heap peak is reset before timing, so PeakMegabytes covers only the open, the n inserts
    // and the close.
    ResetHeapPeak();
    const Clock::time_point start = Clock::now();
    store.Open(directory, kind, Access::Exclusive);
    for (std::int32_t id = 1; id <= n; ++id) {
        const std::string memo = source == Source::Memos ? MemoOf(id) : std::string();
        store.Insert(MakeRow(id, n), source == Source::Memos ? &memo : nullptr);
    }
    store.Close();
    if (build) {
        build->MedianSeconds = SecondsSince(start);
        build->Records = static_cast<std::uint64_t>(n);
        build->PeakMegabytes = Megabytes(HeapPeakGrowth());
        // Reopened shared and scanned, so that the filled rows can be compared across stores by
        // AllSame.
        store.Open(directory, kind, Access::Shared);
        store.ScanAll(build->Checked);
        store.Close();
    }
    return masters_.emplace(key, directory).first->second;
}

void BenchRunner::MeasureBuild(std::int32_t n, const std::vector<BenchStore*>& stores, ResultTable& table) {
    std::vector<SideResult> results(stores.size());
    for (std::size_t i = 0; i < stores.size(); ++i)
        Master(Source::Records, TableKind::Indexed, n, *stores[i], &results[i]);
    table.PrintLine(FillName, n, results, AllSame(results));
}

void BenchRunner::DropMasters() {
    for (const auto& [key, directory] : masters_) fs::remove_all(directory);
    masters_.clear();
}

fs::path BenchRunner::Prepare(const Workload& workload, std::int32_t n, BenchStore& store) {
    const fs::path directory = root_ / ("run " + store.Name());
    // Removing the old copy first stops files of an earlier workload from mixing into this one.
    fs::remove_all(directory);
    fs::copy(Master(workload.From, workload.Kind, n, store), directory);
    return directory;
}

void BenchRunner::RunOnce(const Workload& workload, std::int32_t n, int run, BenchStore& store,
                          SideRuns& side) {
    // A read-only workload copies its master only on run 0 and reuses that copy; a writing
    // workload gets a fresh copy every run, so each run starts from the same table.
    if (run == 0 || workload.Writes) side.Directory = Prepare(workload, n, store);
    store.Open(side.Directory, workload.Kind, workload.Mode);
    ResetHeapPeak();
    // Setup runs after the heap reset but before the clock starts, so it counts toward memory and
    // not time.
    if (workload.Setup) workload.Setup(store, n);
    Digest found;
    const Clock::time_point start = Clock::now();
    const std::uint64_t records = workload.Run(store, n, found);
    // When the close is timed, writes deferred to it count toward the run's seconds.
    if (workload.ClosingTimed) store.Close();
    const double seconds = SecondsSince(start);
    store.Close();
    SideResult& result = side.Result;
    // The peak is the largest over all runs, warm-ups included.
    result.PeakMegabytes = std::max(result.PeakMegabytes, Megabytes(HeapPeakGrowth()));
    // Every run must find exactly what the earlier runs found; a difference throws and ends
    // RunAll.
    if (run > 0 && !(found == result.Found)) {
        throw std::runtime_error(store.Name() + " found other records in another run of " + workload.Name);
    }
    result.Found = found;
    result.Records = records;
    // With 1 warm-up and 3 runs, run 0 keeps no time and runs 1 to 3 each push one.
    if (run >= settings_.WarmUps) side.Times.push_back(seconds);
}

std::vector<SideResult> BenchRunner::Measure(const Workload& workload, std::int32_t n,
                                             const std::vector<BenchStore*>& stores) {
    std::vector<SideRuns> sides(stores.size());
    for (int run = 0; run < settings_.WarmUps + settings_.Runs; ++run) {
        for (std::size_t turn = 0; turn < stores.size(); ++turn) {
            // The starting store rotates: with 3 stores, run 0 goes 0,1,2 and run 1 goes 1,2,0, so
            // no store always runs first.
            const std::size_t i = (static_cast<std::size_t>(run) + turn) % stores.size();
            RunOnce(workload, n, run, *stores[i], sides[i]);
        }
    }
    std::vector<SideResult> results;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        SideRuns& side = sides[i];
        // Check reads the directory left by the last run, and its digest becomes Checked for
        // AllSame.
        if (workload.Check) {
            stores[i]->Open(side.Directory, workload.Kind, Access::Shared);
            workload.Check(*stores[i], n, side.Result.Checked);
            stores[i]->Close();
        }
        fs::remove_all(side.Directory);
        side.Result.MedianSeconds = Median(side.Times);
        results.push_back(side.Result);
    }
    return results;
}

bool BenchRunner::RunAll(const std::vector<BenchStore*>& stores) {
    const std::vector<Workload> workloads = AllWorkloads();
    std::vector<std::string> names;
    for (const BenchStore* store : stores) names.push_back(store->Name());
    ResultTable table(out_, names);
    bool allSame = true;
    table.PrintHeader();
    for (std::int32_t n : settings_.Sizes) {
        // The fill is measured as the tables are built; --only picks it out by its name too.
        if (FillName.find(settings_.Only) != std::string::npos) MeasureBuild(n, stores, table);
        for (const Workload& workload : workloads) {
            if (n > workload.MaxSize) continue;
            if (!settings_.Only.empty() && workload.Name.find(settings_.Only) == std::string::npos) continue;
            const std::vector<SideResult> results = Measure(workload, n, stores);
            const bool same = AllSame(results);
            if (!same) {
                allSame = false;
                ReportDisagreement(workload.Name, n, stores, results);
            }
            table.PrintLine(workload.Name, n, results, same);
            if (workload.PerFound)
                table.PrintLine(workload.Name + ", per record found", n, PerFound(results), same);
        }
        // Masters are dropped after each size so that only one size's tables occupy the disk.
        DropMasters();
    }
    const std::string writers = "writers";
    if (settings_.WriterRecords > 0 && writers.find(settings_.Only) != std::string::npos) {
        // The writers insert into new tables: a few runs give a steady median.
        const int runs = std::min(settings_.Runs, WriterRuns);
        // RunWriters is called before the && so that it runs even when an earlier workload
        // disagreed.
        allSame = RunWriters(settings_.WriterRecords, runs, root_ / "writers", out_) && allSame;
    }
    return allSame;
}

}  // namespace bench
