// validate_json beside two other validating readers over the same bytes, in one run:
//
//   validate_json  ours
//   RapidJSON      rapidjson::Reader, strict (default flags) plus kParseValidateEncodingFlag
//                  and kParseFullPrecisionFlag, into a handler that does nothing: no tree.
//                  Built with RAPIDJSON_SSE2, its fastest setting on every x86-64.
//   simdjson       dom::parser::parse, which validates structure and UTF-8 in full (its tape
//                  is the price of that). The padded copy it needs is made before timing.
//
// Documents are generated, of the shapes the program meets: a 2 KB device configuration,
// and 1 MB and 50 MB pretty-printed documents of telemetry records (nested objects, arrays
// of numbers, strings with escapes and non-ASCII text).
//
// Each figure is the median over several runs of the throughput in MB/s (10^6 bytes); a run
// repeats the parse until it has taken at least 0.2 s, and the three take turns run by run.
// Usage: json_bench [runs] [sizes...]   (sizes among 2k 1m 50m; default: all, 5 runs)
//        json_bench --print SIZE          (writes that document to stdout)
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "config/json_check.h"

namespace {
using bench::median;
using bench::Rng;

using Clock = std::chrono::steady_clock;

// A pretty printer with two-space indentation, as an editor or a device would write it.
class Writer {
 public:
  std::string out;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(const std::string& name) {
    separate();
    quoted(name);
    out += ": ";
    after_key_ = true;
  }
  void string(const std::string& text) {
    separate();
    quoted(text);
  }
  void raw(const std::string& token) {
    separate();
    out += token;
  }
  void number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    raw(buffer);
  }
  void integer(long long value) { raw(std::to_string(value)); }
  // A short array of integers on one line.
  void inline_integers(const std::vector<int>& values) {
    separate();
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) out += ", ";
      out += std::to_string(values[i]);
    }
    out += ']';
  }

 private:
  void open(char c) {
    separate();
    out += c;
    first_.push_back(true);
  }
  void close(char c) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out += c;
  }
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out += ',';
    first_.back() = false;
    newline();
  }
  void newline() {
    out += '\n';
    out.append(2 * first_.size(), ' ');
  }
  void quoted(const std::string& text) {
    out += '"';
    for (const char c : text) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
      }
    }
    out += '"';
  }

  std::vector<bool> first_;
  bool after_key_ = false;
};

const char* const kWords[] = {"sensor",  "threshold", "crossed", "comfort",     "band",    "calibrated",
                              "offline", "retry",     "upload",  "battery",     "nominal", "warning",
                              "Zürich",  "café",      "датчик",  "температура", "°C",      "Ω",
                              "µs",      "gateway",   "north",   "east",        "relay",   "firmware"};

std::string sentence(Rng& rng, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i != 0) text += ' ';
    text += kWords[rng.below(static_cast<int>(std::size(kWords)))];
  }
  if (rng.chance(20)) text += " (\"quoted\")";
  if (rng.chance(10)) text += "\n\tsee log";
  if (rng.chance(5)) text += " \\\\server\\share";
  return text;
}

void sensor(Writer& w, Rng& rng, int index) {
  static const char* const kTypes[] = {"temperature", "humidity", "pressure", "co2", "light"};
  w.begin_object();
  w.key("id");
  w.integer(index);
  w.key("type");
  w.string(kTypes[rng.below(5)]);
  w.key("enabled");
  w.raw(rng.chance(80) ? "true" : "false");
  w.key("interval_s");
  w.integer(10 * (1 + rng.below(60)));
  w.key("offset");
  w.number((rng.below(2001) - 1000) / 1000.0);
  w.key("gain");
  w.number(0.9 + rng.below(2000) / 10000.0);
  w.end_object();
}

// A device configuration of about `size` bytes.
std::string make_config(std::size_t size) {
  Rng rng;
  Writer w;
  w.begin_object();
  w.key("schema_version");
  w.integer(3);
  w.key("device");
  w.begin_object();
  w.key("name");
  w.string("vexlo-unit");
  w.key("model");
  w.string("VX-3021");
  w.key("serial");
  w.string("VX3021-004217");
  w.end_object();
  w.key("wifi");
  w.begin_object();
  w.key("ssid");
  w.string("Werkstatt 2.4 GHz");
  w.key("password");
  w.string("k\"9x\\Lm#2");
  w.key("dhcp");
  w.raw("true");
  w.key("static_ip");
  w.raw("null");
  w.end_object();
  w.key("reporting");
  w.begin_object();
  w.key("endpoint");
  w.string("https://telemetry.example.invalid/v1/ingest");
  w.key("batch_size");
  w.integer(20);
  w.key("retry_backoff");
  w.inline_integers({1, 2, 4, 8, 16, 32});
  w.end_object();
  w.key("sensors");
  w.begin_array();
  for (int i = 0; w.out.size() + 40 < size; ++i) sensor(w, rng, i);
  w.end_array();
  w.key("log_level");
  w.string("info");
  w.end_object();
  return w.out;
}

// A document of telemetry records of about `size` bytes.
std::string make_records(std::size_t size) {
  Rng rng;
  Writer w;
  w.out.reserve(size + 4096);
  w.begin_object();
  w.key("device");
  w.string("VX3021-004217");
  w.key("records");
  w.begin_array();
  for (long id = 0; w.out.size() + 600 < size; ++id) {
    w.begin_object();
    w.key("id");
    w.integer(1'000'000 + id);
    w.key("time");
    w.string("2026-03-" + std::to_string(10 + rng.below(20)) + "T" + std::to_string(10 + rng.below(14)) + ":" +
             std::to_string(10 + rng.below(50)) + ":" + std::to_string(10 + rng.below(50)) + ".123Z");
    w.key("sensor");
    sensor(w, rng, rng.below(64));
    w.key("value");
    w.number(rng.below(100000) / 997.0 - 20);
    w.key("raw");
    std::vector<int> raw;
    for (int i = 0, n = 2 + rng.below(6); i < n; ++i) raw.push_back(rng.below(4096));
    w.inline_integers(raw);
    w.key("quality");
    w.number((rng.below(1000) + 1) * 1e-7);
    w.key("ok");
    w.raw(rng.chance(90) ? "true" : "false");
    w.key("message");
    w.string(sentence(rng, 3 + rng.below(12)));
    if (rng.chance(30)) {
      w.key("tags");
      w.begin_array();
      for (int i = 0, n = 1 + rng.below(4); i < n; ++i) w.string(kWords[rng.below(8)]);
      w.end_array();
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.out;
}

struct Parser {
  const char* name;
  std::function<bool()> parse;  // true when the document was found valid
};

// MB/s of one run of one parser on one document: the parse repeated for at least 0.2 s.
double one_run(const Parser& parser, std::size_t bytes) {
  long reps = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    if (!parser.parse()) {
      std::fprintf(stderr, "%s: the document was found invalid\n", parser.name);
      std::exit(1);
    }
    ++reps;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.2);
  return static_cast<double>(bytes) * static_cast<double>(reps) / elapsed / 1e6;
}

// The median MB/s of each parser. The parsers take turns run by run, so that a busy
// moment on a shared machine falls on all of them alike.
std::vector<double> throughputs(const std::vector<Parser>& parsers, std::size_t bytes, int runs) {
  std::vector<std::vector<double>> results(parsers.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < parsers.size(); ++i) results[i].push_back(one_run(parsers[i], bytes));
  }
  std::vector<double> medians;
  for (auto& r : results) medians.push_back(median(r));
  return medians;
}

}  // namespace

std::string make_document(const std::string& size) {
  if (size == "2k") return make_config(2048);
  if (size == "1m") return make_records(1'000'000);
  if (size == "50m") return make_records(50'000'000);
  std::fprintf(stderr, "unknown size %s (2k, 1m or 50m)\n", size.c_str());
  std::exit(2);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--print") == 0) {
    const std::string doc = make_document(argv[2]);
    std::fwrite(doc.data(), 1, doc.size(), stdout);
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::string> sizes;
  for (int i = 2; i < argc; ++i) sizes.emplace_back(argv[i]);
  if (sizes.empty()) sizes = {"2k", "1m", "50m"};

  std::printf("JSON validation, MB/s (median of %d runs); ratios are validate_json's speed over the other's\n\n", runs);
  std::printf("%-6s %10s  %14s %10s %10s  %12s %12s\n", "size", "bytes", "validate_json", "RapidJSON", "simdjson",
              "vs RapidJSON", "vs simdjson");
  for (const std::string& size : sizes) {
    const std::string doc = make_document(size);
    const simdjson::padded_string padded(doc);
    // RapidJSON's SSE2 skipping loads whole aligned blocks and stops at the first NUL: it
    // gets the same bytes with 16 NULs behind them, so that no load reaches past the buffer.
    std::string doc_for_rapidjson = doc;
    doc_for_rapidjson.append(16, '\0');
    simdjson::dom::parser simd;
    if (auto error = simd.allocate(padded.size())) {
      std::fprintf(stderr, "simdjson: %s\n", simdjson::error_message(error));
      return 1;
    }

    const Parser ours{"validate_json",
                      [&] { return vexlo::validate_json(doc).kind == vexlo::ValidationResult::Valid; }};
    const Parser rapid{"RapidJSON", [&] {
                         rapidjson::Reader reader;
                         rapidjson::StringStream stream(doc_for_rapidjson.c_str());
                         rapidjson::BaseReaderHandler<> handler;
                         constexpr unsigned kFlags =
                             rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
                         return !reader.Parse<kFlags>(stream, handler).IsError();
                       }};
    const Parser simdjson_dom{"simdjson", [&] { return simd.parse(padded).error() == simdjson::SUCCESS; }};

    const std::vector<double> mbps = throughputs({ours, rapid, simdjson_dom}, doc.size(), runs);
    const double a = mbps[0], b = mbps[1], c = mbps[2];
    std::printf("%-6s %10zu  %14.0f %10.0f %10.0f  %11.2fx %11.2fx\n", size.c_str(), doc.size(), a, b, c, a / b, a / c);
    std::fflush(stdout);
  }
  return 0;
}
