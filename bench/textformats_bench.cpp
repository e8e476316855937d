// Text formats: XML parsing and writing of a generated 64 MiB document (throughput in MB/s)
// beside pugixml (which builds a DOM, as we do, and saves it) and expat (a streaming parser that
// builds nothing), with the heap bytes each tree takes per node; HTML parsing and writing of a
// page made of the same records; expression evaluation per second beside muparser on the same
// expressions. A peer that is not installed leaves its runs out.
#include <orv/core/refptr.h>
#include <orv/textformats/expr.h>
#include <orv/textformats/html.h>
#include <orv/textformats/xml.h>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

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

// Document and Page pick words with rng() % 8, so the table must keep at least eight entries: a
// shorter one would be read past its end, and entries beyond the eighth would never be picked.
char const* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};

// A document of records with attributes, entities, text, comments and CDATA, nested a few
// levels, from a fixed seed.
std::string const& Document() {
  // Built once, on the first call, and shared by reference afterwards. Each benchmark calls this
  // before its timing loop, so generating the text is never timed.
  static std::string const doc = [] {
    std::mt19937 rng(12345);
    std::string d;
    size_t const target = 64u << 20;
    // The size is tested only between records, so the text passes the target by at most one record
    // and the closing tag. The spare 4096 bytes hold both without a reallocation.
    d.reserve(target + 4096);
    d += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog version=\"2\">\n";
    for (int id = 0; d.size() < target; ++id) {
      // The price is a whole number of hundredths below 1000: 12345 becomes 123.45, which
      // std::to_string writes with six decimals as 123.450000.
      d += "  <item id=\"" + std::to_string(id) + "\" name=\"" + kWords[rng() % 8] + " &amp; " +
           kWords[rng() % 8] + "\" price=\"" + std::to_string(rng() % 100000 / 100.0) + "\">\n";
      d += "    <title>The ";
      d += kWords[rng() % 8];
      d += " of &lt;";
      d += kWords[rng() % 8];
      d += "&gt; and more words to read</title>\n    <tags>";
      int const tags = 1 + int(rng() % 4);
      for (int t = 0; t < tags; ++t) d += std::string("<tag k=\"") + kWords[rng() % 8] + "\"/>";
      d += "</tags>\n    <!-- record ";
      d += std::to_string(id);
      // Inside CDATA the inner <data> is plain text. A parser that took it for a tag would find
      // one end tag too few.
      d += " -->\n    <data><![CDATA[raw <data> ";
      d += std::to_string(rng());
      d += "]]></data>\n  </item>\n";
    }
    d += "</catalog>\n";
    return d;
  }();
  return doc;
}

// The same records as an HTML page of 16 MiB.
std::string const& Page() {
  static std::string const page = [] {
    std::mt19937 rng(54321);
    std::string d;
    size_t const target = 16u << 20;
    d.reserve(target + 4096);
    d += "<!DOCTYPE html>\n<html><head><title>Catalog</title></head>\n<body>\n";
    for (int id = 0; d.size() < target; ++id) {
      // Double-quoted and single-quoted values occur here and an unquoted one in the links below,
      // so all three HTML attribute forms are parsed.
      d += "  <div class=\"item\" id=\"i" + std::to_string(id) + "\" title='" + kWords[rng() % 8] +
           " &amp; " + kWords[rng() % 8] + "'>\n";
      d += "    <h2>The ";
      d += kWords[rng() % 8];
      d += " of &lt;";
      d += kWords[rng() % 8];
      d += "&gt; and more words to read</h2>\n    <p>";
      int const tags = 1 + int(rng() % 4);
      for (int t = 0; t < tags; ++t)
        d += std::string("<a href=\"/tag/") + kWords[rng() % 8] + "\" rel=nofollow>x</a> ";
      d += "</p>\n    <!-- record ";
      d += std::to_string(id);
      // The br element is void in HTML: it has no end tag, and the div must still close at its own
      // level.
      d += " -->\n    <br>\n  </div>\n";
    }
    d += "</body></html>\n";
    return d;
  }();
  return page;
}

void SetMB(benchmark::State& state, size_t bytes) {
  // Both factors are widened before multiplying: 32 iterations over 64 MiB already make 2^31
  // bytes, too many for an int.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Heap bytes in use (small blocks and mapped ones).
double HeapInUse() {
  struct mallinfo2 const m = mallinfo2();
  // Large allocations get their own mapping and appear only in hblkhd, so both fields are needed.
  // Doubles let a caller's difference go negative instead of wrapping round.
  return double(m.uordblks) + double(m.hblkhd);
}

orv::refptr<orv::XMLNode> ParseOurs(std::string const& doc) {
  orv::refptr<orv::XMLNode> root = orv::CreateXMLNode("", orv::XMLNode::Document);
  orv::XMLParser parser;
  // The length is passed as an int, so a document must stay below 2 GiB.
  parser.Parse(orv::strptr(doc.data(), int(doc.size())), root);
  return root;
}

// Heap bytes per node of our tree of the document (the document node included).
double OurBytesPerNode() {
  // Measured once and remembered. The caller asks after its timing loop, so this extra parse does
  // not affect the throughput.
  static double const perNode = [] {
    // The document must already have been generated here, or its 64 MiB would be counted as part
    // of the tree. BM_XML_Parse sees to that by calling Document() first.
    double const before = HeapInUse();
    orv::refptr<orv::XMLNode> root = ParseOurs(Document());
    // Read while root still holds the tree, after the parser inside ParseOurs is gone, and before
    // the node array below allocates anything.
    double const used = HeapInUse() - before;
    orv::PtrTAry<orv::XMLNode> all;
    root->AddAllNodes(all);
    return used / double(all.count + 1);
  }();
  return perNode;
}

void BM_XML_Parse(benchmark::State& state) {
  std::string const& doc = Document();
  for (auto _ : state) {
    // The root is local to the iteration, so releasing the tree is timed along with building it.
    orv::refptr<orv::XMLNode> root = ParseOurs(doc);
    benchmark::DoNotOptimize(root->children.count);
  }
  SetMB(state, doc.size());
  state.counters["bytes/node"] = OurBytesPerNode();
}
BENCHMARK(BM_XML_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_XML_Write(benchmark::State& state) {
  orv::refptr<orv::XMLNode> root = ParseOurs(Document());
  size_t bytes = 0;
  for (auto _ : state) {
    orv::cstring out = root->ToString();
    // Throughput is based on the text written, whose length may differ from that of the parsed
    // document.
    bytes = size_t(out.GetLength());
    benchmark::DoNotOptimize(out.GetChars());
  }
  SetMB(state, bytes);
}
BENCHMARK(BM_XML_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#if defined(ORV_BENCH_HAVE_PUGIXML)
// The default flags of pugixml drop comments and the XML declaration. They are added so that its
// tree keeps the document's record comments too.
unsigned const kPugiParse = pugi::parse_default | pugi::parse_comments | pugi::parse_declaration;

// Counts n itself and everything below it, so passing the document includes the document node, as
// our count does. An element with two empty children gives 3; attributes are not nodes. The
// recursion goes as deep as the nesting.
size_t PugiNodes(pugi::xml_node n) {
  size_t count = 1;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) count += PugiNodes(c);
  return count;
}

double PugiBytesPerNode() {
  static double const perNode = [] {
    std::string const& doc = Document();
    // The document is fetched before this reading, which keeps its own storage out of the
    // difference.
    double const before = HeapInUse();
    pugi::xml_document d;
    // load_buffer copies the text and the tree's strings point into that copy, so the figure
    // includes the copy as well as the nodes.
    d.load_buffer(doc.data(), doc.size(), kPugiParse);
    double const used = HeapInUse() - before;
    return used / double(PugiNodes(d));
  }();
  return perNode;
}

void BM_Pugixml_Parse(benchmark::State& state) {
  std::string const& doc = Document();
  for (auto _ : state) {
    pugi::xml_document d;
    pugi::xml_parse_result r = d.load_buffer(doc.data(), doc.size(), kPugiParse);
    if (!r) state.SkipWithError(r.description());
    benchmark::DoNotOptimize(d.first_child());
  }
  SetMB(state, doc.size());
  state.counters["bytes/node"] = PugiBytesPerNode();
}
BENCHMARK(BM_Pugixml_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct StringWriter : pugi::xml_writer {
  std::string text;
  // pugixml hands over its output in chunks, so each call must append rather than replace.
  void write(void const* data, size_t size) override {
    text.append(static_cast<char const*>(data), size);
  }
};

// Saved with one blank of indentation per level, as ours writes.
void BM_Pugixml_Write(benchmark::State& state) {
  std::string const& doc = Document();
  pugi::xml_document d;
  d.load_buffer(doc.data(), doc.size(), kPugiParse);
  size_t bytes = 0;
  for (auto _ : state) {
    // A new writer each time makes the growth of the string part of the timing and keeps bytes to
    // the size of one document.
    StringWriter w;
    d.save(w, " ", pugi::format_default, pugi::encoding_utf8);
    bytes = w.text.size();
    benchmark::DoNotOptimize(w.text.data());
  }
  SetMB(state, bytes);
}
BENCHMARK(BM_Pugixml_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

#if defined(ORV_BENCH_HAVE_EXPAT)
struct ExpatCounts {
  long elements = 0;
  long chars = 0;
};

void BM_Expat_Parse(benchmark::State& state) {
  std::string const& doc = Document();
  for (auto _ : state) {
    // An expat parser handles one document unless it is reset, so each iteration creates and frees
    // its own.
    XML_Parser p = XML_ParserCreate(nullptr);
    ExpatCounts counts;
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(
        p,
        [](void* u, XML_Char const*, XML_Char const**) {
          ++static_cast<ExpatCounts*>(u)->elements;
        },
        [](void*, XML_Char const*) {});
    // Expat may deliver one run of text in several calls, hence the lengths are added up.
    XML_SetCharacterDataHandler(
        p, [](void* u, XML_Char const*, int n) { static_cast<ExpatCounts*>(u)->chars += n; });
    // The final 1 marks this buffer as the end of the input, so an unclosed element is reported as
    // an error here.
    if (XML_Parse(p, doc.data(), int(doc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError(XML_ErrorString(XML_GetErrorCode(p)));
    XML_ParserFree(p);
    benchmark::DoNotOptimize(counts.elements);
  }
  SetMB(state, doc.size());
}
BENCHMARK(BM_Expat_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// ---- HTML: no peer keeps a page as a flat list; the figures show our own gains.

void BM_HTML_Parse(benchmark::State& state) {
  std::string const& page = Page();
  for (auto _ : state) {
    // Declared inside the loop, so the parser's setup and the release of its nodes are timed too.
    orv::HTMLParser parser;
    parser.Parse(orv::strptr(page.data(), int(page.size())));
    benchmark::DoNotOptimize(parser.nodes.count);
  }
  SetMB(state, page.size());
}
BENCHMARK(BM_HTML_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HTML_Write(benchmark::State& state) {
  std::string const& page = Page();
  orv::HTMLParser parser;
  parser.Parse(orv::strptr(page.data(), int(page.size())));
  size_t bytes = 0;
  for (auto _ : state) {
    // The page is parsed once above the loop; only writing into a fresh string is timed.
    orv::cstring out;
    parser.Write(out);
    bytes = size_t(out.GetLength());
    benchmark::DoNotOptimize(out.GetChars());
  }
  SetMB(state, bytes);
}
BENCHMARK(BM_HTML_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
  // One parser serves all the texts and iterations, unlike in BM_Expr_EvalFree. Summing the
  // results and handing over the sum keeps the evaluations from being optimised away.
  ExprParser parser;
  double sum = 0;
  for (auto _ : state)
    for (char const* e : kExpressions) sum += parser.EvalDouble(e);
  benchmark::DoNotOptimize(sum);
  // An item is one expression, not one pass over the list, so the rate reads as expressions per
  // second.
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
// The list includes texts whose value depends on the grammar: 2 ^ 3 ^ 2 is 512 grouped from the
// right and 64 from the left, and -2 ^ 2 + 10 is 6 or 14 depending on whether the power or the
// sign binds first. Timings are comparable only if both libraries read them alike.
bool MuparserAgrees() {
  mu::Parser p;
  for (char const* e : kExpressions) {
    p.SetExpr(e);
    double const theirs = p.Eval();
    double ours = 0;
    // The tolerance is absolute near zero and relative for large values: about 1e-9 for a result
    // of 0 and 5.1e-7 for 512. A text that ours fails to evaluate counts as a disagreement.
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
      // Setting the text discards muparser's compiled form, so the Eval that follows parses again
      // even when the text was seen before.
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
    // muparser compiles on the first Eval, so this call moves that cost out of the timed loop.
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
  // Each pair names one of our benchmarks and then its peer, as text. Renaming a benchmark
  // function therefore needs the same change here, which the compiler will not point out.
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_XML_Parse", "BM_Pugixml_Parse"},
                                    {"BM_XML_Write", "BM_Pugixml_Write"},
                                    {"BM_XML_Parse", "BM_Expat_Parse"},
                                    {"BM_Expr_Eval", "BM_Muparser_Eval"}});
}
