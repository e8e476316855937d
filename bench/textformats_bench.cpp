// Text formats: XML parsing of a generated 50 MB document (throughput in MB/s) beside pugixml
// (which builds a DOM, as we do) and expat (a streaming parser that builds nothing), and
// expression evaluation per second beside muparser on the same expressions. A peer that is not
// installed leaves its runs out.
#include <orv/core/refptr.h>
#include <orv/textformats/expr.h>
#include <orv/textformats/xml.h>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#if defined(ORV_BENCH_HAVE_PUGIXML)
#include <pugixml.hpp>
#endif
#if defined(ORV_BENCH_HAVE_EXPAT)
#include <expat.h>
#endif
#if defined(ORV_BENCH_HAVE_MUPARSER)
#include <muParser.h>
#endif

namespace {

// A document of records with attributes, entities, text, comments and CDATA, nested a few
// levels, from a fixed seed.
std::string const& Document() {
  static std::string const doc = [] {
    std::mt19937 rng(12345);
    std::string d;
    size_t const target = 50u << 20;
    d.reserve(target + 4096);
    d += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog version=\"2\">\n";
    char const* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    for (int id = 0; d.size() < target; ++id) {
      d += "  <item id=\"" + std::to_string(id) + "\" name=\"" + words[rng() % 8] + " &amp; " +
           words[rng() % 8] + "\" price=\"" + std::to_string(rng() % 100000 / 100.0) + "\">\n";
      d += "    <title>The ";
      d += words[rng() % 8];
      d += " of &lt;";
      d += words[rng() % 8];
      d += "&gt; and more words to read</title>\n    <tags>";
      int const tags = 1 + int(rng() % 4);
      for (int t = 0; t < tags; ++t) d += std::string("<tag k=\"") + words[rng() % 8] + "\"/>";
      d += "</tags>\n    <!-- record ";
      d += std::to_string(id);
      d += " -->\n    <data><![CDATA[raw <data> ";
      d += std::to_string(rng());
      d += "]]></data>\n  </item>\n";
    }
    d += "</catalog>\n";
    return d;
  }();
  return doc;
}

void SetMB(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_XML_Parse(benchmark::State& state) {
  std::string const& doc = Document();
  for (auto _ : state) {
    orv::refptr<orv::XMLNode> root = orv::CreateXMLNode("", orv::XMLNode::Document);
    orv::XMLParser parser;
    parser.Parse(orv::strptr(doc.data(), int(doc.size())), root);
    benchmark::DoNotOptimize(root->children.count);
  }
  SetMB(state, doc.size());
}
BENCHMARK(BM_XML_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_XML_Write(benchmark::State& state) {
  std::string const& doc = Document();
  orv::refptr<orv::XMLNode> root = orv::CreateXMLNode("", orv::XMLNode::Document);
  orv::XMLParser parser;
  parser.Parse(orv::strptr(doc.data(), int(doc.size())), root);
  size_t bytes = 0;
  for (auto _ : state) {
    orv::cstring out = root->ToString();
    bytes = size_t(out.GetLength());
    benchmark::DoNotOptimize(out.GetChars());
  }
  SetMB(state, bytes);
}
BENCHMARK(BM_XML_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#if defined(ORV_BENCH_HAVE_PUGIXML)
void BM_Pugixml_Parse(benchmark::State& state) {
  std::string const& doc = Document();
  for (auto _ : state) {
    pugi::xml_document d;
    pugi::xml_parse_result r =
        d.load_buffer(doc.data(), doc.size(),
                      pugi::parse_default | pugi::parse_comments | pugi::parse_declaration);
    if (!r) state.SkipWithError(r.description());
    benchmark::DoNotOptimize(d.first_child());
  }
  SetMB(state, doc.size());
}
BENCHMARK(BM_Pugixml_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

#if defined(ORV_BENCH_HAVE_EXPAT)
struct ExpatCounts {
  long elements = 0;
  long chars = 0;
};

void BM_Expat_Parse(benchmark::State& state) {
  std::string const& doc = Document();
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate(nullptr);
    ExpatCounts counts;
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(
        p,
        [](void* u, XML_Char const*, XML_Char const**) {
          ++static_cast<ExpatCounts*>(u)->elements;
        },
        [](void*, XML_Char const*) {});
    XML_SetCharacterDataHandler(
        p, [](void* u, XML_Char const*, int n) { static_cast<ExpatCounts*>(u)->chars += n; });
    if (XML_Parse(p, doc.data(), int(doc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError(XML_ErrorString(XML_GetErrorCode(p)));
    XML_ParserFree(p);
    benchmark::DoNotOptimize(counts.elements);
  }
  SetMB(state, doc.size());
}
BENCHMARK(BM_Expat_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// ---- Expressions: the same texts for both; results are checked to agree first.

char const* const kExpressions[] = {
    "1 + 2 * 3",
    "(1.5 + 2.25) * (3 - 4.5) / 2",
    "2 ^ 3 ^ 2",
    "-2 ^ 2 + 10",
    "((((1 + 2) * 3) - 4) / 5) ^ 2",
    "1e3 * 0.001 - 7 / 3",
    "3.14159 * 2.5 ^ 2 - (1 - 0.5) * (2 + 0.25) / 7.5",
    "(((((((1 + 1) * 2) + 3) * 4) + 5) * 6) + 7) / 8 - 9 * 10 + 11 ^ 2",
};
constexpr int kExprCount = int(sizeof kExpressions / sizeof kExpressions[0]);

void BM_Expr_Eval(benchmark::State& state) {
  ExprParser parser;
  double sum = 0;
  for (auto _ : state)
    for (char const* e : kExpressions) sum += parser.EvalDouble(e);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * kExprCount);
}
BENCHMARK(BM_Expr_Eval);

// The free function builds a parser for every call.
void BM_Expr_EvalFree(benchmark::State& state) {
  double sum = 0;
  for (auto _ : state) {
    for (char const* e : kExpressions) {
      double v = 0;
      if (EvalDouble(e, v)) sum += v;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * kExprCount);
}
BENCHMARK(BM_Expr_EvalFree);

#if defined(ORV_BENCH_HAVE_MUPARSER)
bool MuparserAgrees() {
  mu::Parser p;
  for (char const* e : kExpressions) {
    p.SetExpr(e);
    double const theirs = p.Eval();
    double ours = 0;
    if (!EvalDouble(e, ours) || std::fabs(ours - theirs) > 1e-9 * (1 + std::fabs(ours))) {
      std::fprintf(stderr, "muparser disagrees on %s: %g vs %g\n", e, ours, theirs);
      return false;
    }
  }
  return true;
}

// Parse and evaluate each text, as ours does.
void BM_Muparser_Eval(benchmark::State& state) {
  if (!MuparserAgrees()) state.SkipWithError("results differ");
  mu::Parser parser;
  double sum = 0;
  for (auto _ : state) {
    for (char const* e : kExpressions) {
      parser.SetExpr(e);
      sum += parser.Eval();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * kExprCount);
}
BENCHMARK(BM_Muparser_Eval);

// For reference: muparser's strength, evaluating an expression compiled once.
void BM_Muparser_EvalCompiled(benchmark::State& state) {
  mu::Parser parsers[kExprCount];
  for (int i = 0; i < kExprCount; ++i) {
    parsers[i].SetExpr(kExpressions[i]);
    parsers[i].Eval();
  }
  double sum = 0;
  for (auto _ : state)
    for (mu::Parser& p : parsers) sum += p.Eval();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * kExprCount);
}
BENCHMARK(BM_Muparser_EvalCompiled);
#endif

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_XML_Parse", "BM_Pugixml_Parse"},
                                    {"BM_XML_Parse", "BM_Expat_Parse"},
                                    {"BM_Expr_Eval", "BM_Muparser_Eval"}});
}
