#include "tools/veldor-batch/pair_row.h"

#include "geometry/input_error.h"
#include "tools/veldor-batch/batch_plan.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace veldor::batch {

namespace {

std::string number(double value) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.9f", value);
  return text;
}

double readNumber(const std::string& text) {
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  std::size_t used = 0;
  const double value = std::stod(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

}  // namespace

std::string pairRowHeader() {
  return "pair_id,class,status,exit_status,truth,points,missing_points,mean_px,median_px,max_px,seconds,"
         "checkerboard,run_folder,log";
}

std::string formatPairRow(const PairRow& row) {
  std::ostringstream line;
  line << row.id << "," << row.className << "," << row.status << "," << row.exitStatus << "," << (row.hasTruth ? 1 : 0)
       << "," << row.errors.points << "," << row.errors.missing << "," << number(row.errors.mean) << ","
       << number(row.errors.median) << "," << number(row.errors.max) << "," << number(row.seconds) << ","
       << (row.hasCheckerboard ? 1 : 0) << "," << row.runFolder << "," << row.log;
  return line.str();
}

PairRow parsePairRow(const std::string& line, const std::string& source) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.push_back("");
  PairRow row;
  try {
    if (fields.size() != 14) throw std::invalid_argument("field count");
    row.id = fields[0];
    row.className = fields[1];
    row.status = fields[2];
    row.exitStatus = std::stoi(fields[3]);
    row.hasTruth = fields[4] == "1";
    row.errors.points = std::stoi(fields[5]);
    row.errors.missing = std::stoi(fields[6]);
    row.errors.mean = readNumber(fields[7]);
    row.errors.median = readNumber(fields[8]);
    row.errors.max = readNumber(fields[9]);
    row.seconds = readNumber(fields[10]);
    row.hasCheckerboard = fields[11] == "1";
    row.runFolder = fields[12];
    row.log = fields[13];
  } catch (const std::exception&) {
    throw InputError(source + ": not a pair row (" + pairRowHeader() + ")");
  }
  row.errors.found = row.status == "ok" && row.hasTruth;
  return row;
}

void writePairRow(const std::string& planFolder, const PairRow& row) {
  const std::string path = pairFolder(planFolder, row.id) + "/row.csv";
  std::error_code error;
  std::filesystem::create_directories(pairFolder(planFolder, row.id), error);
  {
    std::ofstream file(path + ".partial");
    file << pairRowHeader() << "\n" << formatPairRow(row) << "\n";
    file.close();
    if (!file) throw InputError(writeErrorMessage(path));
  }
  std::filesystem::rename(path + ".partial", path, error);
  if (error) throw InputError(writeErrorMessage(path) + ": " + error.message());
}

bool readPairRow(const std::string& planFolder, const std::string& id, PairRow& row) {
  const std::string path = pairFolder(planFolder, id) + "/row.csv";
  std::ifstream file(path);
  if (!file) return false;
  std::string header, line;
  std::getline(file, header);
  std::getline(file, line);
  row = parsePairRow(line, path);
  return true;
}

bool pairDone(const std::string& planFolder, const std::string& id) {
  PairRow row;
  try {
    if (!readPairRow(planFolder, id, row)) return false;
  } catch (const InputError&) {
    return false;  // a damaged row is run again
  }
  std::error_code error;
  return row.status == "ok" && !row.runFolder.empty() &&
         std::filesystem::is_regular_file(planFolder + "/" + row.runFolder + "/execution_time.txt", error);
}

}  // namespace veldor::batch
