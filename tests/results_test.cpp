// The run's results for programs: the JSON document read back by a strict
// reader, which holds it to the schema, the report and the files; that
// reader's verdict on hand-made documents that keep or break the layout;
// the README's recipes run as written; runs that touch no directory, a
// directory refused before any work, and the fits that have no determined
// line named as such.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <thread>

#include "default_cloud.h"
#include "readme_block.h"
#include "sandbox.h"

using namespace regression;

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kChecker[] = SUPPORT_DIR "/check_json.py";

// The report with the figures JSON cannot hold shown as its null.
std::string with_nulls(const std::string &report) {
  return std::regex_replace(report, std::regex("-?(inf|nan)"), "null");
}

// What the strict reader makes of a document: its report, and with the
// files' directory, whether the whole cloud's least-squares line is the one
// solved from the files.
Outcome read_back(const Sandbox &box, const std::string &document,
                  const std::string &files = "") {
  const fs::path path = box.root().string() + ".json";
  { std::ofstream(path, std::ios::binary) << document; }
  std::vector<std::string> words = {kChecker, path.string()};
  if (!files.empty()) words.push_back(files);
  Outcome r = box.run(kPython, words);
  fs::remove(path);
  return r;
}

// A document of the version-4 layout as the program writes it, made by hand
// from the run "6 --seed=5" (the descent's figures and the comparisons are
// that run's, its least-squares figures worked out exactly from its points,
// the inference beside them the program's, which the checker holds to
// scipy's):
// groups G1 and G2 drew one abscissa each, so no line of theirs is
// determined, and G0's two points have no standard errors.
constexpr char kValidDocument[] = R"({
  "schema": 4,
  "version": "1.0.0",
  "seed": 5,
  "count": {
    "word": "6",
    "used": 6,
    "default_cloud": false
  },
  "descent": {
    "learning_rate": 0.0015,
    "tolerance": 1e-05,
    "max_passes": 1000000000
  },
  "fits": {
    "whole": {
      "points": 6,
      "slope": 1.2950601026202158,
      "intercept": 0.36971969115633646,
      "squared_error": 0.6933719770768471,
      "converged": true,
      "passes": 2217,
      "stop": "step",
      "learning_rate": 0.0015,
      "determined": true,
      "least_squares": {
        "slope": 1.3,
        "intercept": 0.3666666666666667,
        "squared_error": 0.6933333333333332,
        "slope_stderr": 0.339934634239519,
        "intercept_stderr": 0.2403700850309326,
        "r_squared": 0.785234899328859,
        "slope_t": 3.824264635194589,
        "slope_p": 0.018709775513772665,
        "slope_confidence": [0.3561901486784851, 2.2438098513215152],
        "intercept_t": 1.5254255396193803,
        "intercept_p": 0.201845926292303,
        "intercept_confidence": [-0.3007076793534438, 1.0340410126867772]
      },
      "gap": {
        "excess_error": 3.864374351391703e-05,
        "relative_excess": 5.573616852968803e-05,
        "slope_error": -0.00493989737978424,
        "intercept_error": 0.0030530244896697922
      }
    },
    "0-1": {
      "points": 4,
      "slope": 1.2424673646465738,
      "intercept": 0.3639011069349718,
      "squared_error": 0.6067301690588404,
      "converged": true,
      "passes": 3160,
      "stop": "step",
      "learning_rate": 0.0015,
      "determined": true,
      "least_squares": {
        "slope": 1.2333333333333334,
        "intercept": 0.3666666666666667,
        "squared_error": 0.6066666666666667,
        "slope_stderr": 0.6359594676112971,
        "intercept_stderr": 0.31797973380564853,
        "r_squared": 0.6528373867429662,
        "slope_t": 1.939326947935549,
        "slope_p": 0.19201646876748396,
        "slope_confidence": [-1.5029794059944295, 3.9696460726610963],
        "intercept_t": 1.1531133203941102,
        "intercept_p": 0.36806651141643126,
        "intercept_confidence": [-1.0014897029972147, 1.7348230363305481]
      },
      "gap": {
        "excess_error": 6.350239217366955e-05,
        "relative_excess": 0.00010467427281374101,
        "slope_error": 0.009134031313240393,
        "intercept_error": -0.002765559731694872
      }
    },
    "0-2": {
      "points": 4,
      "slope": 1.5555889328179269,
      "intercept": 0.10938424842116522,
      "squared_error": 0.08676333446377699,
      "converged": true,
      "passes": 5993,
      "stop": "step",
      "learning_rate": 0.0015,
      "determined": true,
      "least_squares": {
        "slope": 1.5666666666666667,
        "intercept": 0.1,
        "squared_error": 0.08666666666666661,
        "slope_stderr": 0.24037008503093255,
        "intercept_stderr": 0.2081665999466132,
        "r_squared": 0.9550367488110679,
        "slope_t": 6.517727305646444,
        "slope_p": 0.022740183568838283,
        "slope_confidence": [0.532437664158214, 2.6008956691751193],
        "intercept_t": 0.4803844614152616,
        "intercept_p": 0.6783662395486614,
        "intercept_confidence": [-0.7956685895029599, 0.9956685895029599]
      },
      "gap": {
        "excess_error": 9.666779711036411e-05,
        "relative_excess": 0.0011153976589657404,
        "slope_error": -0.011077733848739788,
        "intercept_error": 0.009384248421165212
      }
    },
    "1-2": {
      "points": 4,
      "slope": 1.192586944257692,
      "intercept": 0.5045815806245039,
      "squared_error": 0.5800580162647231,
      "converged": true,
      "passes": 2196,
      "stop": "step",
      "learning_rate": 0.0015,
      "determined": true,
      "least_squares": {
        "slope": 1.2,
        "intercept": 0.5,
        "squared_error": 0.58,
        "slope_stderr": 0.5385164807134504,
        "intercept_stderr": 0.3807886552931954,
        "r_squared": 0.7128712871287128,
        "slope_t": 2.2283440581246223,
        "slope_p": 0.15568294632364976,
        "slope_confidence": [-1.117049405756802, 3.5170494057568016],
        "intercept_t": 1.3130643285972257,
        "intercept_p": 0.31958618256022825,
        "intercept_confidence": [-1.1384013471548946, 2.1384013471548946]
      },
      "gap": {
        "excess_error": 5.8016264723146285e-05,
        "relative_excess": 0.00010002804262611429,
        "slope_error": -0.007413055742307995,
        "intercept_error": 0.004581580624503867
      }
    },
    "G0": {
      "points": 2,
      "slope": 1.48516498291607,
      "intercept": 0.10916854486642008,
      "squared_error": 0.00011617112235936984,
      "converged": true,
      "passes": 6095,
      "stop": "step",
      "learning_rate": 0.0015,
      "determined": true,
      "least_squares": {
        "slope": 1.5,
        "intercept": 0.1,
        "squared_error": 0,
        "slope_stderr": null,
        "intercept_stderr": null,
        "r_squared": 1,
        "slope_t": null,
        "slope_p": null,
        "slope_confidence": null,
        "intercept_t": null,
        "intercept_p": null,
        "intercept_confidence": null
      },
      "gap": {
        "excess_error": 0.00011617112235937048,
        "relative_excess": null,
        "slope_error": -0.014835017083930063,
        "intercept_error": 0.009168544866420075
      }
    },
    "G1": {
      "points": 2,
      "slope": 2,
      "intercept": 0.5033169461682383,
      "squared_error": 0.500022004263766,
      "converged": true,
      "passes": 2035,
      "stop": "step",
      "learning_rate": 0.0015,
      "determined": false,
      "least_squares": {
        "slope": null,
        "intercept": null,
        "squared_error": null,
        "slope_stderr": null,
        "intercept_stderr": null,
        "r_squared": null,
        "slope_t": null,
        "slope_p": null,
        "slope_confidence": null,
        "intercept_t": null,
        "intercept_p": null,
        "intercept_confidence": null
      },
      "gap": null
    },
    "G2": {
      "points": 2,
      "slope": 0.8511697901907541,
      "intercept": 0.8511697901907541,
      "squared_error": 0.08001094727272304,
      "converged": true,
      "passes": 1145,
      "stop": "step",
      "learning_rate": 0.0015,
      "determined": false,
      "least_squares": {
        "slope": null,
        "intercept": null,
        "squared_error": null,
        "slope_stderr": null,
        "intercept_stderr": null,
        "r_squared": null,
        "slope_t": null,
        "slope_p": null,
        "slope_confidence": null,
        "intercept_t": null,
        "intercept_p": null,
        "intercept_confidence": null
      },
      "gap": null
    }
  },
  "comparisons": [
    {
      "group": "G2",
      "pair": "0-1",
      "slope": -0.3912975744558197,
      "intercept": 0.4872686832557823,
      "squared_error": 0.5267192125320435
    },
    {
      "group": "G1",
      "pair": "0-2",
      "slope": 0.4444110671820731,
      "intercept": 0.39393269774707307,
      "squared_error": 0.4132586717605591
    },
    {
      "group": "G0",
      "pair": "1-2",
      "slope": 0.29257803865837806,
      "intercept": -0.3954130357580838,
      "squared_error": 0.5799418687820435
    }
  ],
  "files": {
    "directory": "/home/me/results",
    "written": [
      "points_X.vec",
      "points_Y.vec",
      "droite_nuage_complet_A.vec",
      "droite_nuage_complet_B.vec",
      "droite_nuage_0_1_A.vec",
      "droite_nuage_0_1_B.vec",
      "droite_nuage_0_2_A.vec",
      "droite_nuage_0_2_B.vec",
      "droite_nuage_1_2_A.vec",
      "droite_nuage_1_2_B.vec"
    ],
    "lost": []
  },
  "status": 0
}
)";

// One change to a document: the first `from` after the first `anchor` (or
// from the start) becomes `to`; with `through`, the text from `from` to the
// end of the first `through` after it.
struct Edit {
  std::string anchor, from, to;
  std::string through = {};
};

std::string edited(std::string document, const std::vector<Edit> &edits) {
  for (const Edit &e : edits) {
    const auto start = document.find(e.anchor);
    const auto at = start == std::string::npos ? std::string::npos
                                               : document.find(e.from, start);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no " << e.from << " after " << e.anchor;
      return "";
    }
    auto end = at + e.from.size();
    if (!e.through.empty()) {
      end = document.find(e.through, at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "no " << e.through << " after " << e.from;
        return "";
      }
      end += e.through.size();
    }
    document.replace(at, end - at, e.to);
  }
  return document;
}

TEST(json_checker, takes_the_documents_of_the_layout) {
  // The hand-made document gives the report of the run it was made from.
  Sandbox box("valid");
  const Outcome report =
      box.run(REGRESSION_BINARY, {"6", "--seed=5", "--no-files"});
  ASSERT_EQ(0, report.status);
  const Outcome read = read_back(box, kValidDocument);
  EXPECT_EQ(0, read.status) << read.err;
  EXPECT_EQ("", read.err);
  EXPECT_EQ(report.out, read.out);

  // Each change leaves a document the program could write.
  const struct {
    const char *what;
    std::vector<Edit> edits;
  } cases[] = {
      {"--no-files", {{"", "\"files\": {", "\"files\": null,", "\n  },"}}},
      {"a rate chosen for each fit",
       {{"\"descent\"", "0.0015", "\"auto\""},
        {"\"whole\"", "\"learning_rate\": 0.0015", "\"learning_rate\": 2"}}},
      {"a pass limit that stopped G0",
       {{"", "\"max_passes\": 1000000000", "\"max_passes\": 6095"},
        {"\"G0\"", "\"converged\": true", "\"converged\": false"},
        {"\"G0\"", "\"stop\": \"step\"", "\"stop\": \"max_passes\""}}},
      {"a diverged fit",
       {{"\"whole\"", "\"slope\": 1.2950601026202158", "\"slope\": null"},
        {"\"whole\"", "\"intercept\": 0.36971969115633646",
         "\"intercept\": null"},
        {"\"whole\"", "\"squared_error\": 0.6933719770768471",
         "\"squared_error\": null"},
        {"\"whole\"", "\"converged\": true", "\"converged\": false"},
        {"\"whole\"", "\"stop\": \"step\"", "\"stop\": \"not_finite\""},
        {"", "\"status\": 0", "\"status\": 3"}}},
      {"a lost file, and so none written",
       {{"", "\"written\": [", "\"written\": [],", "],"},
        {"", "\"lost\": []", "\"lost\": [\n      \"points_Y.vec\"\n    ]"},
        {"", "\"status\": 0", "\"status\": 1"}}},
      {"the accurate descent's settings, its tolerance each fit's own",
       {{"", "\"tolerance\": 1e-05", "\"tolerance\": \"auto\""},
        {"", "\"max_passes\": 1000000000",
         "\"max_passes\": 1000000000,\n    \"method\": \"momentum\",\n    "
         "\"momentum\": \"auto\",\n    \"standardize\": true,\n    "
         "\"gradient\": \"exact\",\n    \"stop\": \"gradient\""},
        {"\"whole\"", "\"stop\": \"step\"", "\"stop\": \"gradient\""},
        {"\"whole\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.25,"},
        {"\"0-1\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.25,"},
        {"\"0-2\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.25,"},
        {"\"1-2\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.25,"},
        {"\"G0\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.25,"},
        {"\"G1\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.25,"},
        {"\"G2\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.25,"}}},
      {"ordinates with no spread",
       {{"\"G0\"", "\"r_squared\": 1", "\"r_squared\": null"}}},
  };
  for (const auto &c : cases) {
    const Outcome r = read_back(box, edited(kValidDocument, c.edits));
    EXPECT_EQ(0, r.status) << c.what << ": " << r.err;
    EXPECT_EQ(19U, lines_of(r.out).size()) << c.what;
  }
}

TEST(json_checker, refuses_documents_that_break_the_layout) {
  // Each an edit of the valid document, and the start of the reason the
  // checker gives.
  const struct {
    const char *what;
    std::vector<Edit> edits;
    std::string reason;
  } cases[] = {
      // What the schema refuses.
      {"a member missing",
       {{"", "\n  \"seed\": 5,", ""}},
       "does not match the schema at /: 'seed' is a required property"},
      {"a member more",
       {{"\"whole\"", "\"points\": 6,", "\"points\": 6, \"weight\": 1,"}},
       "does not match the schema at /fits/whole: Additional properties are "
       "not "
       "allowed ('weight' was unexpected)"},
      {"an unknown stop",
       {{"\"G1\"", "\"stop\": \"step\"", "\"stop\": \"other\""}},
       "does not match the schema at /fits/G1/stop: 'other' is not one of"},
      {"the layout before the inference",
       {{"", "\"schema\": 4", "\"schema\": 3"}},
       "does not match the schema at /schema: 4 was expected"},
      {"an inference member missing",
       {{"\"0-2\"", "\"intercept_p\": ", "\"intercept_q\": "}},
       "does not match the schema at /fits/0-2/least_squares: 'intercept_p' "
       "is a required property"},
      {"a t statistic without a standard error",
       {{"\"G0\"", "\"slope_t\": null", "\"slope_t\": 1.5"}},
       "does not match the schema at /fits/G0/least_squares/slope_t: 1.5 is "
       "not of type 'null'"},
      {"an interval of one bound",
       {{"\"1-2\"", "\"slope_confidence\": [", "\"slope_confidence\": [1],",
         "],"}},
       "does not match the schema at /fits/1-2/least_squares/"
       "slope_confidence"},
      {"a p-value above 1",
       {{"\"whole\"", "\"intercept_p\": 0.201845926292303",
         "\"intercept_p\": 1.2"}},
       "does not match the schema at /fits/whole/least_squares/intercept_p: "
       "1.2 is greater than the maximum of 1"},
      // What scipy's t distribution refuses.
      {"a t statistic that is not the ratio",
       {{"\"whole\"", "\"slope_t\": 3.824264635194589",
         "\"slope_t\": 3.824264635194588"}},
       "whole: least_squares slope_t 3.824264635194588, not 1.3 / "
       "0.339934634239519"},
      {"a p-value 1e-11 off",
       {{"\"whole\"", "\"slope_p\": 0.018709775513772665",
         "\"slope_p\": 0.01870977551395976"}},
       "whole: least_squares slope_p 0.01870977551395976, not scipy's"},
      {"an interval's bound 1e-11 off",
       {{"\"0-1\"", "-1.0014897029972147", "-1.0014897029872147"}},
       "0-1: least_squares intercept_confidence"},
      {"a fit without its gap",
       {{"\"whole\"", ",\n      \"gap\": {", "", "\n      }"}},
       "does not match the schema at /fits/whole: 'gap' is a required "
       "property"},
      {"a gap where no line is determined",
       {{"\"G1\"", "\"gap\": null",
         "\"gap\": {\"excess_error\": 0, "
         "\"relative_excess\": 0, \"slope_error\": 0, \"intercept_error\": "
         "0}"}},
       "does not match the schema at /fits/G1/gap: "},
      {"a negative excess",
       {{"\"whole\"", "\"excess_error\": 3.864374351391703e-05",
         "\"excess_error\": -3.864374351391703e-05"}},
       "does not match the schema at /fits/whole/gap"},
      {"one setting of the accurate descent alone",
       {{"", "\"max_passes\": 1000000000",
         "\"max_passes\": 1000000000, \"method\": "
         "\"nesterov\""}},
       "does not match the schema at /descent: 'momentum' is a dependency of "
       "'method'"},
      {"negative passes",
       {{"\"0-2\"", "\"passes\": 5993", "\"passes\": -1"}},
       "does not match the schema at /fits/0-2/passes: -1 is less than"},
      {"a fraction of a point",
       {{"\"whole\"", "\"points\": 6", "\"points\": 6.5"}},
       "does not match the schema at /fits/whole/points: 6.5 is not of type"},
      {"a string for a number",
       {{"\"whole\"", "1.2950601026202158", "\"1.2950601026202158\""}},
       "does not match the schema at /fits/whole/slope: '1.2950601026202158' "
       "is not of type"},
      {"a string for a boolean",
       {{"\"whole\"", "\"converged\": true", "\"converged\": \"true\""}},
       "does not match the schema at /fits/whole/converged: 'true' is not of "
       "type 'boolean'"},
      {"a fit's learning rate of 0",
       {{"\"whole\"", "\"learning_rate\": 0.0015", "\"learning_rate\": 0"}},
       "does not match the schema at /fits/whole/learning_rate: 0 is less "
       "than or equal to the minimum of 0"},
      {"a negative learning rate",
       {{"\"descent\"", "0.0015", "-0.0015"}},
       "does not match the schema at /descent/learning_rate: The learning rate "
       "every fit used"},
      {"a rate by name",
       {{"\"descent\"", "0.0015", "\"fast\""}},
       "does not match the schema at /descent/learning_rate: The learning rate "
       "every fit used"},
      {"a negative tolerance",
       {{"", "\"tolerance\": 1e-05", "\"tolerance\": -1e-05"}},
       "does not match the schema at /descent/tolerance: The tolerance of the "
       "descent's stopping test"},
      {"no pass allowed",
       {{"", "\"max_passes\": 1000000000", "\"max_passes\": 0"}},
       "does not match the schema at /descent/max_passes: 0 is less than"},
      {"an unknown status",
       {{"", "\"status\": 0", "\"status\": 4"}},
       "does not match the schema at /status: 4 is greater than"},
      {"a negative seed",
       {{"", "\"seed\": 5", "\"seed\": -5"}},
       "does not match the schema at /seed: -5 is less than the minimum of 0"},
      {"a count not lowered",
       {{"", "\"used\": 6", "\"used\": 7"}},
       "does not match the schema at /count/used: 7 is not a multiple of 3"},
      {"no word but not the default cloud",
       {{"", "\"word\": \"6\"", "\"word\": null"}},
       "does not match the schema at /count/used: 30 was expected"},
      {"r squared above 1",
       {{"\"whole\"", "\"r_squared\": 0.785234899328859",
         "\"r_squared\": 1.5"}},
       "does not match the schema at /fits/whole/least_squares/r_squared: 1.5 "
       "is "
       "greater than the maximum of 1"},
      {"a negative squared error",
       {{"\"whole\"", "\"squared_error\": 0.6933333333333332",
         "\"squared_error\": -0.6933333333333332"}},
       "does not match the schema at /fits/whole/least_squares/squared_error: "
       "-0.6933333333333332 is less than the minimum of 0"},
      {"a negative comparison of errors",
       {{"", "0.5267192125320435", "-0.5267192125320435"}},
       "does not match the schema at /comparisons/0/squared_error: "
       "-0.5267192125320435 is less than the minimum of 0"},
      {"converged without a step",
       {{"\"0-1\"", "\"stop\": \"step\"", "\"stop\": \"not_finite\""}},
       "does not match the schema at /fits/0-1/stop: 'not_finite' is not one "
       "of ['step', 'gradient']"},
      {"not converged after a finite step",
       {{"\"G1\"", "\"converged\": true", "\"converged\": false"}},
       "does not match the schema at /fits/G1: converged is true exactly when "
       "stop is \"step\" or \"gradient\" and the slope and the intercept are "
       "both finite"},
      {"a least-squares line without two abscissas",
       {{"\"0-2\"", "\"determined\": true", "\"determined\": false"}},
       "does not match the schema at /fits/0-2/least_squares/slope: "
       "1.5666666666666667 is not of type 'null'"},
      {"a standard error of two points",
       {{"\"G0\"", "\"slope_stderr\": null", "\"slope_stderr\": 0.5"}},
       "does not match the schema at /fits/G0/least_squares/slope_stderr: 0.5 "
       "is not of type 'null'"},
      {"a fit of another name",
       {{"", "\"G2\": {", "\"G3\": {"}},
       "does not match the schema at /fits: 'G2' is a required property"},
      {"comparisons in another order",
       {{"", "\"pair\": \"0-1\"", "\"pair\": \"1-2\""}},
       "does not match the schema at /comparisons/0/pair: '0-1' was expected"},
      {"a name that is not one of the ten",
       {{"\"written\"", "\"points_Y.vec\"", "\"points_Z.vec\""}},
       "does not match the schema at /files/written/1: 'points_Z.vec' is not "
       "one of"},
      {"a relative directory",
       {{"", "\"/home/me/results\"", "\"results\""}},
       "does not match the schema at /files/directory: 'results' does not "
       "match '^/'"},
      // What a strict reader refuses beyond the schema.
      {"members out of order",
       {{"", "\"version\": \"1.0.0\",\n  \"seed\": 5,",
         "\"seed\": 5,\n  \"version\": \"1.0.0\","}},
       "order: the document holds ['schema', 'seed', 'version',"},
      {"a key twice",
       {{"", "\"seed\": 5,", "\"seed\": 5, \"seed\": 5,"}},
       "not JSON for a strict reader: the key 'seed' twice"},
      {"NaN", {{"\"whole\"", "1.2950601026202158", "NaN"}}, "not JSON: NaN"},
      {"Infinity",
       {{"\"whole\"", "0.6933719770768471", "-Infinity"}},
       "not JSON: -Infinity"},
      {"bytes that are not UTF-8",
       {{"", "1.0.0", "1.0\xff"}},
       "'utf-8' codec can't decode byte 0xff"},
      {"a gap that is not the line's",
       {{"\"0-1\"", "\"slope_error\": 0.009134031313240393",
         "\"slope_error\": 0.0091340313132400"}},
       "0-1: gap slope_error 0.00913403131324, not"},
      {"a fit's momentum without the accurate descent",
       {{"\"G0\"", "\"learning_rate\": 0.0015,",
         "\"learning_rate\": 0.0015, \"momentum\": 0.5,"}},
       "G0: a momentum where the descent does not name the accurate "
       "settings"},
      {"a group of another size",
       {{"\"G0\"", "\"points\": 2", "\"points\": 3"}},
       "G0: 3 points of 6"},
      {"a rate other than the descent's",
       {{"\"G2\"", "\"learning_rate\": 0.0015", "\"learning_rate\": 0.003"}},
       "G2: learning rate 0.003, not the descent's 0.0015"},
      {"more passes than allowed",
       {{"", "\"max_passes\": 1000000000", "\"max_passes\": 6000"}},
       "G0: 6095 passes beyond max_passes"},
      {"a comparison the wrong way round",
       {{"", "-0.3912975744558197", "0.3912975744558197"}},
       "comparison G2 against 0-1: slope 0.3912975744558197, not "
       "-0.3912975744558197"},
      {"a comparison of errors in double",
       {{"", "0.4132586717605591", "0.413258669799989"}},
       "comparison G1 against 0-2: squared_error 0.413258669799989, not "
       "0.4132586717605591"},
      {"a file neither written nor lost",
       {{"\"written\"", "\n      \"points_Y.vec\",", ""}},
       "files: written 9 of the ten names"},
      {"a file written beside a file lost",
       {{"\"written\"", "\n      \"points_Y.vec\",", ""},
        {"", "\"lost\": []", "\"lost\": [\"points_Y.vec\"]"},
        {"", "\"status\": 0", "\"status\": 1"}},
       "files: written 9 of the ten names"},
      {"no file written and none lost",
       {{"", "\"written\": [", "\"written\": [],", "],"}},
       "files: written [] and lost []"},
      {"a lost file with status 0",
       {{"", "\"written\": [", "\"written\": [],", "],"},
        {"", "\"lost\": []", "\"lost\": [\"points_Y.vec\"]"}},
       "files: lost ['points_Y.vec'] with status 0"},
  };
  Sandbox box("invalid");
  for (const auto &c : cases) {
    const std::string document = edited(kValidDocument, c.edits);
    ASSERT_NE("", document) << c.what;
    const Outcome r = read_back(box, document);
    EXPECT_EQ(1, r.status) << c.what;
    EXPECT_EQ("", r.out) << c.what;
    EXPECT_TRUE(r.err.starts_with("check_json: " + c.reason))
        << c.what << ": " << r.err;
  }
}

TEST(json, holds_the_report_at_full_precision_and_the_files) {
  const struct {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{}, 0},                   // the default cloud
      {{"33", "--seed=21"}, 0},  // converging
      {{"90", "--seed=1"}, 3},   // diverged, with -nan lines
      {{"0"}, 0},                // empty
      {{"3", "--seed=7"}, 0},    // one point a group
      // The accurate descents, their settings and each fit's momentum.
      {{"300", "--seed=4", "--method=nesterov"}, 0},
      // Diverged, but its least-squares lines are there: p-values from
      // 1e-101 to 1e-308, and the slopes' below the doubles.
      {{"3000", "--seed=3"}, 3},
      {{"30", "--seed=4", "--method=momentum", "--momentum=0.5",
        "--learning-rate=1e-4", "--standardize"},
       0},
      {{"6", "--seed=5", "--gradient=exact", "--stop=gradient",
        "--tolerance=1e-9", "--momentum=0.3"},
       0},
      {{"90", "--seed=1", "--gradient=exact"}, 3},  // diverged all the same
  };
  for (const auto &c : cases) {
    Sandbox report_run("report"), json_run("json");
    std::vector<std::string> words = c.words;
    const Outcome report = report_run.run(REGRESSION_BINARY, words);
    words.push_back("--json");
    const Outcome json = json_run.run(REGRESSION_BINARY, words);
    const std::string what = testing::PrintToString(c.words);
    EXPECT_EQ(c.status, json.status) << what;
    EXPECT_EQ(report.status, json.status) << what;
    // The warnings are the same, and so are the files.
    EXPECT_EQ(report.err, json.err) << what;
    for (const char *name : kFiles) {
      EXPECT_EQ(report_run.file(name), json_run.file(name)) << what << name;
    }
    const Outcome read = read_back(json_run, json.out, json_run.root());
    ASSERT_EQ(0, read.status) << what << read.err << json.out;
    EXPECT_EQ(with_nulls(report.out) + "least squares from the files: agree\n",
              read.out)
        << what;
    EXPECT_NE(std::string::npos,
              json.out.find("\"status\": " + std::to_string(c.status) + "\n"))
        << json.out;
  }
}

TEST(json, each_groups_least_squares_is_that_of_its_points_in_groupes_vec) {
  // The points that groupes.vec puts in each group, solved exactly by the
  // reader, give that group's least-squares line of the document; the
  // document names the file after the ten. A diverged descent changes
  // nothing of that, nor do groups of one point, nor a flat group (G1 of
  // "6 --seed=53": two points of one ordinate, whose r squared is not
  // defined).
  const std::vector<std::string> cases[] = {{},
                                            {"33", "--seed=21"},
                                            {"90", "--seed=1"},
                                            {"3", "--seed=7"},
                                            {"6", "--seed=53"}};
  for (const auto &words : cases) {
    const std::string what = testing::PrintToString(words);
    Sandbox box("groups");
    std::vector<std::string> with = words;
    with.insert(with.end(), {"--json", "--groups"});
    const Outcome run = box.run(REGRESSION_BINARY, with);
    EXPECT_NE(std::string::npos, run.out.find("\"droite_nuage_1_2_B.vec\",\n"
                                              "      \"groupes.vec\"\n    ],"))
        << what << run.out;
    const Outcome read = read_back(box, run.out, box.root());
    ASSERT_EQ(0, read.status) << what << read.err;
    EXPECT_TRUE(
        read.out.ends_with("least squares from the files: agree\n"
                           "groups from the files: agree\n"))
        << what << read.out;
  }
}

TEST(json, shows_how_the_descent_ended_beside_the_best_line) {
  Sandbox box("default");
  const Outcome r = box.run(REGRESSION_BINARY, {"--json", "--no-files"});
  ASSERT_EQ(0, r.status);
  EXPECT_TRUE(r.out.starts_with(
      "{\n  \"schema\": 4,\n  \"version\": \"" REGRESSION_VERSION "\",\n"))
      << r.out;
  // As the README's extract shows it: the descent's figures exactly, the
  // least-squares slope and intercept one of the two doubles either side of
  // their exact values from the cloud's doubles, 1.00929292929292935... and
  // 0.45818181818181813..., the other four within 1e-12 of theirs,
  // relatively; and the gap between the two lines, the descent's slope and
  // intercept minus those exact values, and the excess of squared error,
  // 3.3386312906742920... - 3.3386262626262626... (unit tests hold the gap
  // to rationals); and the inference, to ten digits (the checker holds it
  // to scipy's).
  const std::regex whole(
      "\"whole\": \\{\n"
      "      \"points\": 30,\n"
      "      \"slope\": 1\\.0091715979357658,\n"
      "      \"intercept\": 0\\.4589426368724331,\n"
      "      \"squared_error\": 3\\.338631290674292,\n"
      "      \"converged\": true,\n"
      "      \"passes\": 585,\n"
      "      \"stop\": \"step\",\n"
      "      \"learning_rate\": 0\\.0015,\n"
      "      \"determined\": true,\n"
      "      \"least_squares\": \\{\n"
      "        \"slope\": 1\\.009292929292929(1|4),\n"
      "        \"intercept\": 0\\.45818181818181(813|82),\n"
      "        \"squared_error\": 3\\.33862626262[0-9]*,\n"
      "        \"slope_stderr\": 0\\.0219491287[0-9]*,\n"
      "        \"intercept_stderr\": 0\\.117176282[0-9]*,\n"
      "        \"r_squared\": 0\\.98693092[0-9]*,\n"
      "        \"slope_t\": 45\\.98327989[0-9]*,\n"
      "        \"slope_p\": 6\\.37643477[0-9]*e-28,\n"
      "        \"slope_confidence\": \\[\n"
      "          0\\.964332177[0-9]*,\n"
      "          1\\.054253681[0-9]*\n"
      "        \\],\n"
      "        \"intercept_t\": 3\\.910192477[0-9]*,\n"
      "        \"intercept_p\": 0\\.000534341285[0-9]*,\n"
      "        \"intercept_confidence\": \\[\n"
      "          0\\.218157084[0-9]*,\n"
      "          0\\.698206551[0-9]*\n"
      "        \\]\n"
      "      \\},\n"
      "      \"gap\": \\{\n"
      "        \"excess_error\": 5\\.028048029[0-9]*e-06,\n"
      "        \"relative_excess\": 1\\.50602302[0-9]*e-06,\n"
      "        \"slope_error\": -0\\.000121331357163[0-9]*,\n"
      "        \"intercept_error\": 0\\.000760818690614[0-9]*\n"
      "      \\}\n");
  EXPECT_TRUE(std::regex_search(r.out, whole)) << r.out;
  EXPECT_NE(
      std::string::npos,
      r.out.find("\"count\": {\n    \"word\": null,\n    \"used\": 30,\n"
                 "    \"default_cloud\": true\n  },\n"
                 "  \"descent\": {\n    \"learning_rate\": 0.0015,\n"
                 "    \"tolerance\": 1e-05,\n    \"max_passes\": 1000000000\n"
                 "  },\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"files\": null")) << r.out;
}

TEST(json, strings_stay_valid_whatever_bytes_they_hold) {
  // A count word and a directory holding quotes, backslashes, control
  // characters and bytes that are not UTF-8.
  Sandbox box("bytes");
  const std::string dir = "d\"i\\r\n\t\x01\xff\xc3(";
  fs::create_directory(box.root() / dir);
  const Outcome r = box.run(REGRESSION_BINARY,
                            {"--json", "-o", "../" + dir, "9\x1b\"\\\xfe"});
  ASSERT_EQ(0, r.status) << r.err;
  const Outcome read = read_back(box, r.out);
  EXPECT_EQ(0, read.status) << read.err << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\"word\": \"9\\u001b\\\"\\\\\\ufffd\""))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("/d\\\"i\\\\r\\n\\t\\u0001\\ufffd\\ufffd(\""))
      << r.out;
}

TEST(json, strings_escape_del_and_the_c1_controls) {
  // Each row's characters in a count word and in a directory's name, and
  // how the document writes them: DEL and U+0080 to U+009F as \u escapes,
  // the character after them as its own UTF-8 bytes.
  const struct {
    std::string characters, written;
  } cases[] = {
      {"\x7f", "\\u007f"},
      {"\xc2\x80", "\\u0080"},
      {"\xc2\x9b", "\\u009b"},
      {"\xc2\x9f", "\\u009f"},
      {"\x7f\xc2\x9b\xc2\x9f", "\\u007f\\u009b\\u009f"},
      {"\xc2\xa0", "\xc2\xa0"},
  };
  for (const auto &c : cases) {
    Sandbox box("controls");
    const std::string dir = "d" + c.characters + "e";
    fs::create_directory(box.root() / dir);
    const Outcome r =
        box.run(REGRESSION_BINARY,
                {"--json", "--output-dir=../" + dir, "9" + c.characters});
    const std::string what = testing::PrintToString(c.characters);
    EXPECT_EQ(0, r.status) << what << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("\"word\": \"9" + c.written + "\",\n"))
        << what << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("/d" + c.written + "e\",\n    \"written\""))
        << what << r.out;
  }
}

TEST(json, an_empty_list_is_written_as_two_brackets) {
  Sandbox box("empty_list");
  const Outcome r = box.run(REGRESSION_BINARY, {"--json", "9"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("      \"droite_nuage_1_2_B.vec\"\n"
                                          "    ],\n"
                                          "    \"lost\": []\n"
                                          "  },\n"))
      << r.out;
}

TEST(json, names_the_files_lost_and_none_written_when_one_is_lost) {
  // One file lost costs the set: no name changed, none was written.
  Sandbox box("lost");
  fs::create_directory(box.root() / "points_Y.vec");
  const Outcome r = box.run(REGRESSION_BINARY, {"--json", "9"});
  EXPECT_EQ(1, r.status);
  const std::string files =
      "\"files\": {\n"
      "    \"directory\": \"" +
      fs::canonical(box.root()).string() +
      "\",\n"
      "    \"written\": [],\n"
      "    \"lost\": [\n"
      "      \"points_Y.vec\"\n"
      "    ]\n"
      "  },\n"
      "  \"status\": 1\n"
      "}\n";
  EXPECT_NE(std::string::npos, r.out.find(files)) << r.out;
  EXPECT_EQ("regression: cannot write \"../points_Y.vec\": Is a directory\n",
            r.err);
}

TEST(json, names_the_directory_in_full_from_a_removed_working_directory) {
  // The working directory is removed, but its ".." still leads to its
  // parent, which takes the files: the document names that directory in
  // full, and so does --verbose, for the default and for one named from it.
  const struct {
    std::vector<std::string> words;
    const char *under;  // the files' directory, under the sandbox's root
  } cases[] = {
      {{"--json", "-v", "9"}, ""},
      {{"--json", "-v", "-o", "../sub", "9"}, "sub"},
  };
  for (const auto &c : cases) {
    Sandbox box("removed_cwd");
    fs::create_directory(box.root() / "sub");
    Options options;
    options.shell_prefix = "rmdir \"$PWD\" && ";
    const Outcome r = box.run(REGRESSION_BINARY, c.words, options);
    const std::string dir = fs::canonical(box.root() / c.under).string();
    const std::string what = testing::PrintToString(c.words);
    EXPECT_EQ(0, r.status) << what << r.err;
    EXPECT_FALSE(fs::exists(box.run_dir())) << what;
    EXPECT_NE(std::string::npos,
              r.out.find("\"directory\": \"" + dir + "\",\n"))
        << what << r.out;
    EXPECT_EQ("regression: seed 1700000000, generated 9 points, files in \"" +
                  dir + "\"\n",
              r.err)
        << what;
    for (const char *name : kFiles) {
      EXPECT_TRUE(fs::exists(fs::path(dir) / name)) << what << name;
    }
    fs::create_directory(box.run_dir());  // for the reader to run in
    const Outcome read = read_back(box, r.out);
    EXPECT_EQ(0, read.status) << what << read.err;
  }
  // With the parent removed too the directory has no name, and could not
  // take the files: the run is refused before any work.
  Sandbox gone("removed_both");
  Options options;
  options.remove_directories = true;
  const Outcome r = gone.run(REGRESSION_BINARY, {"--json", "9"}, options);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "regression: cannot name \"..\" in full: No such file or "
      "directory\n",
      r.err);
}

// The PATH under which a README recipe finds the built program first.
Options with_built_program() {
  Options options;
  options.environment = {
      {"PATH", fs::path(REGRESSION_BINARY).parent_path().string() + ":" +
                   std::getenv("PATH")}};
  return options;
}

// Bash's words ahead of a recipe so that `regression --runs=K --seed=S
// COUNT` in it stands for K processes of `regression --json --no-files
// --seed=S+i COUNT`, one after another.
constexpr char kStudyAsProcesses[] = R"(regression() {
  local w runs seed count
  for w; do
    case $w in
      --runs=*) runs=${w#--runs=} ;;
      --seed=*) seed=${w#--seed=} ;;
      *) count=$w ;;
    esac
  done
  for ((i = 0; i < runs; i++)); do
    command regression --json --no-files --seed=$((seed + i)) "$count"
  done
}
)";

TEST(json, the_readme_recipe_over_seeds_is_the_loop_of_processes) {
  // The block that follows the recipe's marker, run by bash with the built
  // program first on the PATH: once as written, once with the study made
  // by as many processes, which must print the same line.
  const std::string recipe = readme_block("<!-- recipe: seeds -->");
  ASSERT_FALSE(recipe.empty());
  ASSERT_NE(std::string::npos, recipe.find("--runs=20 --seed=1 33"));
  Sandbox box("recipe");
  const Outcome r = box.run("/bin/bash", {"-c", recipe}, with_built_program());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const std::regex summary(
      "\\[\\{\"group\":\"G0\",\"pair\":\"1-2\",\"runs\":20,"
      "\"mean_abs_slope\":0\\.0283[0-9]+,.*\\}\\]\n");
  EXPECT_TRUE(std::regex_match(r.out, summary)) << r.out;
  const Outcome loop = box.run("/bin/bash", {"-c", kStudyAsProcesses + recipe},
                               with_built_program());
  EXPECT_EQ(0, loop.status) << loop.err;
  EXPECT_EQ(r.out, loop.out);
  EXPECT_EQ(0, box.file_count());
}

TEST(json, the_readme_recipe_of_the_summary_runs_as_written) {
  const std::string recipe = readme_block("<!-- recipe: summary -->");
  ASSERT_FALSE(recipe.empty());
  Sandbox box("recipe_summary");
  const Outcome r = box.run("/bin/bash", {"-c", recipe}, with_built_program());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(3U, lines.size()) << r.out;
  const char *const pairs[] = {"\"G2\",\"pair\":\"0-1\"",
                               "\"G1\",\"pair\":\"0-2\"",
                               "\"G0\",\"pair\":\"1-2\""};
  for (std::size_t c = 0; c < 3; c++) {
    const std::regex line(std::string("\\{\"group\":") + pairs[c] +
                          ",\"mean_slope\":-?[0-9.e-]+,\"sd_slope\":[0-9.e-]+,"
                          "\"group_below_pair\":[0-9]+\\}");
    EXPECT_TRUE(std::regex_match(lines[c], line)) << lines[c];
  }
  // The figures the README quotes for the first.
  EXPECT_TRUE(lines[0].starts_with(
      "{\"group\":\"G2\",\"pair\":\"0-1\",\"mean_slope\":0.00491"))
      << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("\"sd_slope\":0.0351"));
  EXPECT_TRUE(lines[0].ends_with("\"group_below_pair\":20}")) << lines[0];
  EXPECT_EQ(0, box.file_count());
}

// The bytes of a .vec file from a big-endian host: the flag 0, the size 8,
// then the count and each component, most significant byte first.
std::string big_endian_vec(const std::vector<double> &values) {
  std::string bytes = {'\0', '\x08'};
  const auto put = [&bytes](std::uint64_t word, int size) {
    for (int i = size - 1; i >= 0; i--) {
      bytes += static_cast<char>((word >> (8 * i)) & 0xffU);
    }
  };
  put(values.size(), 4);
  for (const double v : values) put(std::bit_cast<std::uint64_t>(v), 8);
  return bytes;
}

// Doubles read back from their text, as vecdump and Python print them.
std::vector<double> numbers_of(const std::vector<std::string> &words) {
  std::vector<double> numbers;
  for (const auto &word : words) {
    numbers.push_back(std::strtod(word.c_str(), nullptr));
  }
  return numbers;
}

// The doubles' bits, so that NaNs and the sign of zero compare too.
std::vector<std::uint64_t> bits_of(const std::vector<double> &values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

TEST(readme, the_numpy_recipe_loads_the_files_as_written) {
  // The block pasted as it stands into Python in the files' directory, and
  // after it each array it loaded, one a line: a name, the length, the
  // values in Python's shortest form (a NaN with its sign).
  const std::string recipe = readme_block("<!-- recipe: numpy -->");
  ASSERT_FALSE(recipe.empty());
  const std::string shown = recipe + R"(
import math, sys
def shown(v):
    return "-nan" if math.isnan(v) and math.copysign(1, v) < 0 else repr(float(v))
for name, values in [("xs", xs), ("ys", ys)] + [(p, read_vec(p)) for p in sys.argv[1:]]:
    print(name, len(values), *map(shown, values))
)";
  const std::vector<double> from_big_endian = {1.5, -0.0, -2.5e300, 5e-324,
                                               0.1};
  const struct {
    std::vector<std::string> words;
    std::size_t count;
  } cases[] = {{{}, 30}, {{"300", "--seed=3"}, 300}};
  for (const auto &c : cases) {
    Sandbox box("numpy");
    box.run(REGRESSION_BINARY, c.words);
    ASSERT_EQ(10, box.file_count());
    // Followed by a double its header does not count: the recipe reads as
    // many as the header says, in the header's byte order.
    std::ofstream(box.root() / "big_endian.vec", std::ios::binary)
        << big_endian_vec(from_big_endian) + std::string(8, '\x7f');
    const Outcome r =
        box.run("/bin/sh", {"-c",
                            "cd .. && exec \"$0\" -c \"$1\" "
                            "droite_nuage_complet_A.vec big_endian.vec",
                            kPython, shown});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    std::map<std::string, std::vector<std::string>> loaded;
    for (const auto &line : lines_of(r.out)) {
      std::istringstream in(line);
      std::string name, count;
      in >> name >> count;
      loaded[name] = {std::istream_iterator<std::string>(in), {}};
      EXPECT_EQ(std::to_string(loaded[name].size()), count) << line;
    }
    ASSERT_EQ(4U, loaded.size()) << r.out;

    // The abscissas 0, 0, 0, 1, 1, 1, ..., as many as the run drew.
    std::vector<double> abscissas;
    for (std::size_t i = 0; i < c.count; i++) {
      abscissas.push_back(static_cast<double>((10 * i) / 30));
    }
    EXPECT_EQ(bits_of(abscissas), bits_of(numbers_of(loaded["xs"])));
    // The ordinates, and the whole cloud's slope, as vecdump reads them.
    const auto dumped = [&box](const char *name) {
      return numbers_of(
          lines_of(box.run(VECDUMP_BINARY, {std::string("../") + name}).out));
    };
    EXPECT_EQ(bits_of(dumped("points_Y.vec")),
              bits_of(numbers_of(loaded["ys"])));
    EXPECT_EQ(c.count, loaded["ys"].size());
    EXPECT_EQ(bits_of(dumped("droite_nuage_complet_A.vec")),
              bits_of(numbers_of(loaded["droite_nuage_complet_A.vec"])));
    EXPECT_EQ(1U, loaded["droite_nuage_complet_A.vec"].size());
    EXPECT_EQ(bits_of(from_big_endian),
              bits_of(numbers_of(loaded["big_endian.vec"])));
    if (c.words.empty()) {
      std::vector<double> ordinates;
      for (const point_t &p : default_cloud()) ordinates.push_back(p.y);
      EXPECT_EQ(bits_of(ordinates), bits_of(numbers_of(loaded["ys"])));
    }
  }
}

TEST(no_files, runs_without_touching_any_directory) {
  // The directory is held locked, and could not take the files anyway: a
  // run that looked at it would wait, or fail.
  Sandbox earlier("earlier"), box("no_files");
  ASSERT_EQ(0, earlier.run(REGRESSION_BINARY, {"9"}).status);
  for (const char *name : kFiles) {
    fs::copy_file(earlier.root() / name, box.root() / name);
  }
  const int dir = open(box.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, dir);
  ASSERT_EQ(0, flock(dir, LOCK_EX));
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--no-files", "9"},
        {"9", "--no-files", "--json"},
        // Nor is a directory given with --output-dir looked at.
        {"-o", "../missing", "--no-files", "9"}}) {
    const pid_t pid = box.start(REGRESSION_BINARY, words);
    // A run waiting for the lock would never end: give it ten seconds.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto ended = [pid] {
      siginfo_t info{};
      return waitid(P_PID, static_cast<id_t>(pid), &info,
                    WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid;
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended()) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the run waited for the directory's lock";
    }
    const Outcome r = box.finish(pid);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_FALSE(r.out.empty());
  }
  close(dir);
  for (const char *name : kFiles) {
    EXPECT_EQ(earlier.file(name), box.file(name)) << name;
  }
  for (const auto &entry : fs::directory_iterator(box.root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "run" || name.ends_with(".vec")) << name;
  }
}

TEST(directory, one_that_cannot_take_the_files_is_refused_before_any_work) {
  // Run as a user who may not write into the directory (root may write
  // anywhere, so a root test runs the program as nobody). A run that began
  // its 30 000 000 points would fail for memory first, under the limit.
  Sandbox box("refused");
  const fs::path locked = locked_directory(box);
  Options options;
  // (The sanitizers reserve far more address space than any such limit.)
#ifndef REGRESSION_SANITIZED
  options.shell_prefix = "ulimit -v 200000; ";
#endif
  if (geteuid() == 0) {
    options.shell_prefix +=
        "exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "
        "\"$0\" \"$@\"; ";
  }
  // Writable and searchable but not readable: the files could be created,
  // but the directory cannot be opened for the lock that keeps runs apart.
  const fs::path unreadable = box.root() / "unreadable";
  fs::create_directory(unreadable);
  fs::permissions(unreadable, fs::perms::owner_all | fs::perms::group_write |
                                  fs::perms::group_exec |
                                  fs::perms::others_write |
                                  fs::perms::others_exec);
  for (const std::string dir : {"locked", "unreadable"}) {
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"-o", "../" + dir, "30000000"},
          {"--json", "30000000", "--output-dir=../" + dir}}) {
      const Outcome r = box.run(REGRESSION_BINARY, words, options);
      EXPECT_EQ(1, r.status) << dir;
      EXPECT_EQ("", r.out) << dir;
      EXPECT_EQ("regression: cannot write into \"../" + dir +
                    "\": Permission denied\n",
                r.err);
    }
  }
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_TRUE(fs::is_empty(unreadable));
}

TEST(warnings, name_each_fit_without_a_determined_line) {
  const std::string all =
      "the whole cloud\npair 0-1\npair 0-2\npair 1-2\n"
      "group G0\ngroup G1\ngroup G2\n";
  const struct {
    std::vector<std::string> words;
    std::string undetermined;  // one fit a line
  } cases[] = {
      {{}, ""},
      {{"12"}, ""},
      {{"0"}, all},
      {{"3"}, all},  // abscissas 0, 0, 0
      // Abscissas 0, 0, 0, 1, 1, 1: at this seed group G1 drew two zeros
      // and G2 two ones.
      {{"6", "--seed=5"}, "group G1\ngroup G2\n"},
  };
  for (const auto &c : cases) {
    Sandbox box("undetermined");
    const Outcome r = box.run(REGRESSION_BINARY, c.words);
    EXPECT_EQ(0, r.status);
    std::string expected;
    for (const auto &name : lines_of(c.undetermined)) {
      expected += "regression: warning: the points of " + name +
                  " hold fewer than two distinct abscissas; its line is not "
                  "determined\n";
    }
    EXPECT_EQ(expected, r.err) << testing::PrintToString(c.words);
  }
}

// Off the default settings, one line names the fits whose descent stopped
// with a relative excess of squared error above 1e-6, with the largest of
// them as the document gives it; at the defaults, or where every descent
// ended at the line, no such line.
TEST(warnings, name_each_fit_stopped_at_its_limit_of_passes) {
  // The default cloud's fits take 585 passes and fewer: below that limit
  // every one stops at it, above none. Each is named with its figures, as
  // a diverged fit is, and the status stays 0.
  const struct {
    const char *limit;
    std::size_t named;
  } cases[] = {{"--max-passes=10", 7}, {"--max-passes=100000", 0}};
  for (const auto &c : cases) {
    Sandbox box("at_limit");
    const Outcome r = box.run(REGRESSION_BINARY, {c.limit, "--no-files"});
    EXPECT_EQ(0, r.status) << c.limit;
    const std::regex said(
        "regression: warning: the descent of (the whole cloud|pair [0-9]-[0-9]|"
        "group G[0-2]) stopped at its limit of 10 passes \\(slope "
        "[-0-9.]+, intercept [-0-9.]+\\)");
    // (Off the default settings, a line more may say how far from the
    // least-squares line they stopped.)
    std::vector<std::string> lines;
    for (const std::string &line : lines_of(r.err)) {
      if (line.find("stopped short of the least-squares line") ==
          std::string::npos) {
        lines.push_back(line);
      }
    }
    EXPECT_EQ(c.named, lines.size()) << r.err;
    for (const std::string &line : lines) {
      EXPECT_TRUE(std::regex_match(line, said)) << line;
    }
  }
}

TEST(warnings, name_the_fits_that_stopped_short_of_the_line_off_the_defaults) {
  const std::string all =
      "the whole cloud, pair 0-1, pair 0-2, pair 1-2, group G0, group G1, "
      "group G2";
  const struct {
    std::vector<std::string> words;
    std::string fits;  // those named, or none
  } cases[] = {
      {{"12", "--seed=5"}, ""},
      {{"12", "--seed=5", "--max-passes=5"}, all},
      // The default cloud at the sandbox's seed: some fits come within
      // 1e-6 of the least squared error at this tolerance, the others not
      // (the largest 5.59e-6); at 1e-6 all do.
      {{"--tolerance=5e-6"}, "pair 1-2, group G0, group G1, group G2"},
      {{"--tolerance=1e-6"}, ""},
      {{"300", "--seed=5", "--learning-rate=auto"}, all},
      {{"3000", "--seed=5", "--method=nesterov", "--max-passes=100"}, all},
      {{"3000", "--seed=5", "--method=nesterov"}, ""},
      {{"3000", "--seed=5", "--method=momentum", "--standardize"}, ""},
  };
  const std::regex excess("\"relative_excess\": ([-+.e0-9]+)");
  for (const auto &c : cases) {
    const std::string what = testing::PrintToString(c.words);
    Sandbox box("short");
    std::vector<std::string> words = c.words;
    words.emplace_back("--no-files");
    words.emplace_back("--json");
    const Outcome r = box.run(REGRESSION_BINARY, words);
    ASSERT_EQ(0, r.status) << what << r.err;
    if (c.fits.empty()) {
      EXPECT_EQ("", r.err) << what;
      continue;
    }
    double largest = 0;
    for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), excess);
         m != std::sregex_iterator(); ++m) {
      largest = std::max(largest, std::stod((*m)[1]));
    }
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3g", largest);
    // (A fit stopped at its limit of passes is said on a line of its own,
    // before.)
    const std::string err = r.err.substr(
        r.err.find("regression: warning: the descents of ") == std::string::npos
            ? 0
            : r.err.find("regression: warning: the descents of "));
    EXPECT_EQ("regression: warning: the descents of " + c.fits +
                  " stopped short of the least-squares line (a relative "
                  "excess of squared error of up to " +
                  figure + ")\n",
              err)
        << what;
  }
}

}  // namespace
