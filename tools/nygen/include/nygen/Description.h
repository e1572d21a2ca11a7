#pragma once

// A text description of the server's data files, one record per line, and the files it gives:
//
//   class <class_id> <class_code> [fh=<text>] [fl=<text>] [ch=<text>] [cl=<text>]
//   param <par_id> <db_name> [flags=<n>] [scale=<n>] [par_info=<n>] [par_info_ex=<n>]
//         [name.<lang>=<long>|<short>|<enumeration>]...
//   security <sec_id> <sec_code> [<field>=<value>]... [name.<lang>=<long>|<short>]...
//   futlimit [<field>=<value>]...
//   futpos [<field>=<value>]...
//   element <sec_id> <class_id> [int.<index>=<n>]... [double.<index>=<x>]...
//   alert [<field>=<value>]... (body and data_id in hexadecimal, class_codes and user_ids separated by ',')
//
// A param or security line belongs to the class line above it; fields take the record's field names.
// A value may be written in double quotes to hold blanks; '#' starts a comment line.

#include "nygen/AlertFile.h"
#include "nygen/ClassFile.h"
#include "nygen/DataFile.h"
#include "nygen/FuturesFiles.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace nygen
{

struct Description
{
    std::vector<ClassPlan> classes;
    std::vector<FutLimitPlan> limits;
    std::vector<FutPositionPlan> positions;
    DataFilePlan data; // its maximum element count covers every element
    std::vector<AlertPlan> alerts;
};

// A line that cannot be read: "<source>:<line>: <what is wrong>".
class DescriptionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the description's text; source names it in errors.
Description ParseDescription(const std::string& text, const std::string& source);

// Writes class.ny, data.ny, alert.ny, flimit.ny and fclipos.ny into the folder (each only when the
// description has its records); answers the paths written. Throws std::runtime_error when a file cannot be
// written.
std::vector<std::string> WriteFiles(const Description& description, const std::string& folder);

} // namespace nygen
