#pragma once
#include <string>

// Reads JSON with Python's own parser (/usr/bin/python3), not the program's: a test that
// read the program's output with the program's reader could not catch a misreading both
// share. expression is Python over d, the parsed document (for a text of several lines, d is
// the list of the lines' values); the result is json.dumps(value, sort_keys=True), or
// "unparsable" when the text is not JSON.
std::string PythonJson(const std::string& json, const std::string& expression = "d",
                       bool lines = false);
