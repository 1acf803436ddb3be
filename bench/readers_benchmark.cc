// Speed of the work done before the first database operation: reading the
// CSV text (behind the check of its first bytes), checking its header row
// and that no data row is another header row, building and checking the
// work records, and encoding them as BSON, on a
// generated file of 100,000 student rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/byte_source.h"
#include "bench/student_csv.h"
#include "mongo/document_arena.h"
#include "respondents/csv_reader.h"
#include "respondents/export_checks.h"
#include "respondents/file_signature.h"
#include "respondents/header_index.h"
#include "respondents/header_rows.h"
#include "respondents/title_line.h"
#include "respondents/upload.h"
#include "respondents/work_record.h"

namespace {

constexpr size_t kRows = 100000;

const std::string& StudentCsv() {
  static const std::string text = bench::MakeStudentCsv(kRows);
  return text;
}

respondents::Records ReadAll(const std::string& text) {
  base::StringSource text_source(text);
  respondents::FileSignatureCheck source(text_source, "student_needed.csv");
  auto records = respondents::ReadRecords(source);
  if (!records) std::abort();
  return std::move(*records);
}

void SetCounters(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * StudentCsv().size()));
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                benchmark::Counter::kIsRate);
}

void BM_ReadCsv(benchmark::State& state) {
  const std::string& text = StudentCsv();
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) benchmark::DoNotOptimize(ReadAll(text));
  SetCounters(state);
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);

void BM_BuildWorkRecords(benchmark::State& state) {
  const respondents::Records records = ReadAll(StudentCsv());
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) {
    const respondents::HeaderIndex index(records[0]);
    benchmark::DoNotOptimize(
        respondents::BuildWorkRecords(records, index, respondents::RespondentKind::kStudent));
  }
  SetCounters(state);
}
BENCHMARK(BM_BuildWorkRecords)->Unit(benchmark::kMillisecond);

void BM_EncodeBson(benchmark::State& state) {
  const respondents::Records records = ReadAll(StudentCsv());
  const respondents::WorkRecords work = respondents::BuildWorkRecords(
      records, respondents::HeaderIndex(records[0]), respondents::RespondentKind::kStudent);
  mongo::DocumentArena encoded;
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) {
    for (size_t start = 0; start < work.size(); start += respondents::kBatchSize) {
      const size_t end = std::min(start + respondents::kBatchSize, work.size());
      encoded.Clear();
      work.Encode(start, end, encoded);
      benchmark::DoNotOptimize(encoded.Documents(0, end - start).data());
    }
  }
  SetCounters(state);
}
BENCHMARK(BM_EncodeBson)->Unit(benchmark::kMillisecond);

// The checks that the records can be stored: UTF-8 of the stored cells and
// document sizes.
void BM_CheckStorable(benchmark::State& state) {
  const respondents::Records records = ReadAll(StudentCsv());
  const respondents::WorkRecords work = respondents::BuildWorkRecords(
      records, respondents::HeaderIndex(records[0]), respondents::RespondentKind::kStudent);
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) benchmark::DoNotOptimize(respondents::CheckRecordsStorable(work));
  SetCounters(state);
}
BENCHMARK(BM_CheckStorable)->Unit(benchmark::kMillisecond);

// The same with every "e" written as U+00E9, so that no row is ASCII and
// every stored cell is decoded: the slow path at its busiest.
void BM_CheckStorableAccented(benchmark::State& state) {
  std::string text;
  for (const char c : StudentCsv())
    text += c == 'e' ? std::string_view("\xC3\xA9") : std::string_view(&c, 1);
  const respondents::Records records = ReadAll(text);
  const respondents::WorkRecords work = respondents::BuildWorkRecords(
      records, respondents::HeaderIndex(records[0]), respondents::RespondentKind::kStudent);
  if (!respondents::CheckRecordsStorable(work)) std::abort();
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) benchmark::DoNotOptimize(respondents::CheckRecordsStorable(work));
  SetCounters(state);
}
BENCHMARK(BM_CheckStorableAccented)->Unit(benchmark::kMillisecond);

// The check that the file is the kind's export by its header row.
void BM_HeaderCheck(benchmark::State& state) {
  const respondents::Records records = ReadAll(StudentCsv());
  const respondents::HeaderIndex index(records[0]);
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) {
    benchmark::DoNotOptimize(respondents::CheckHeaderRow(
        records[0], index, respondents::RespondentKind::kStudent, "student_needed.csv"));
  }
  SetCounters(state);
}
BENCHMARK(BM_HeaderCheck)->Unit(benchmark::kMillisecond);

// The checks that no data row is another header row: the first cell of
// every row, and the first two rows whole.
void BM_HeaderRowChecks(benchmark::State& state) {
  const respondents::Records records = ReadAll(StudentCsv());
  const respondents::HeaderIndex index(records[0]);
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) {
    benchmark::DoNotOptimize(respondents::CheckNoRepeatedHeader(records, "student_needed.csv"));
    benchmark::DoNotOptimize(
        respondents::CheckNoPlatformHeaderRows(records, index, "student_needed.csv"));
  }
  SetCounters(state);
}
BENCHMARK(BM_HeaderRowChecks)->Unit(benchmark::kMillisecond);

// What the tool does between opening the file and the first database call.
void BM_ReadAndBuild(benchmark::State& state) {
  const std::string& text = StudentCsv();
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
  for (auto _ : state) {
    base::StringSource text_source(text);
    respondents::FileSignatureCheck signature(text_source, "student_needed.csv");
    respondents::FirstLines first_lines(signature);
    auto read = respondents::ReadRecords(first_lines);
    if (!read) std::abort();
    const respondents::Records records = std::move(*read);
    const respondents::HeaderIndex index(records[0]);
    benchmark::DoNotOptimize(respondents::CheckHeaderRow(
        records[0], index, respondents::RespondentKind::kStudent, "student_needed.csv"));
    benchmark::DoNotOptimize(respondents::CheckNoRepeatedHeader(records, "student_needed.csv"));
    benchmark::DoNotOptimize(
        respondents::CheckNoPlatformHeaderRows(records, index, "student_needed.csv"));
    const respondents::WorkRecords work =
        respondents::BuildWorkRecords(records, index, respondents::RespondentKind::kStudent);
    benchmark::DoNotOptimize(respondents::CheckNoEmptyRows(work, "student_needed.csv"));
    benchmark::DoNotOptimize(respondents::CheckRecordsStorable(work));
    benchmark::DoNotOptimize(respondents::CheckSerialNumbersUnique(work));
  }
  SetCounters(state);
}
BENCHMARK(BM_ReadAndBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
