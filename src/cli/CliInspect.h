#pragma once
#include <cstdio>
#include <string>

struct CliOptions;

// qor-cli inspect BUNDLE: opens a software bundle without a unit, lists its members, checks
// each image the workflows would send with the transfer engine's image check, read as the
// workflow reads it (the converter's code and data images under both address windows), and
// says for each unit type whether the bundle can upgrade or recover it and what is missing.
// Exit status: done when every image present passes every check, else not done (also for a
// file that is not a bundle). json: the report goes to err and out gets one JSON object (the
// bundle with its SHA-256, its members, each image with its SHA-256 and verdict, each unit
// type, the outcome and the error).
int InspectBundle(const std::string& bundle, std::FILE* out, std::FILE* err, bool json = false);

// InspectBundle on the command's argument, as the command table runs it.
int RunInspectCommand(const CliOptions& options, std::FILE* out, std::FILE* err);
