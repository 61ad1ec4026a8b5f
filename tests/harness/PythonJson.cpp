/*
 * Runs a small Python program over the JSON in a child process and returns what it prints. The
 * text, the program and the expression each go into a temporary file, and the files are removed
 * once the output has been read.
 */
#include "harness/PythonJson.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "harness/TestProcess.h"

std::string PythonJson(const std::string& json, const std::string& expression, bool lines) {
    char pattern[] = "/tmp/qor-json.XXXXXX";
    // mkstemp fills in the X's in place, and the other two file names are built from the result.
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        return "no temporary file";
    ::close(fd);
    writeFile(pattern, json);
    // Only parse errors print "unparsable". Invalid UTF-8 or a failing expression ends in a
    // traceback, which 2>&1 brings into the returned text.
    const std::string program =
        "import json,sys\n"
        "t = open(sys.argv[1], encoding='utf-8', errors='strict').read()\n"
        "try:\n"
        "    d = [json.loads(l) for l in t.splitlines()] if sys.argv[3] == "
        "'1' else json.loads(t)\n"
        "except ValueError:\n"
        "    print('unparsable'); sys.exit(0)\n"
        "print(json.dumps(eval(sys.argv[2]), sort_keys=True))\n";
    const std::filesystem::path script = std::string(pattern) + ".py";
    writeFile(script, program);
    const std::filesystem::path expressionFile = std::string(pattern) + ".expr";
    writeFile(expressionFile, expression);
    // Passing the expression through cat keeps the shell from interpreting its quotes and dollar
    // signs.
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                                std::string(pattern) + "' \"$(cat '" + expressionFile.string() +
                                "')\" " + (lines ? "1" : "0") + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    ::pclose(pipe);
    std::filesystem::remove(pattern);
    std::filesystem::remove(script);
    std::filesystem::remove(expressionFile);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}
