// The version of the programs and of the documents they write.
#pragma once

namespace regression {

// As --version prints it and the JSON documents carry it: "1.0.0".
extern const char kVersion[];

}  // namespace regression
