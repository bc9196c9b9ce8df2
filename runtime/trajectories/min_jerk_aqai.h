#pragma once
// The jerk cost of one quintic segment over its six boundary values (start
// position, velocity, acceleration, end position, velocity, acceleration),
// and the walk over all segments that delivers every entry of the total cost
// between free values (NaN waypoint values) to an output sink.

#include <cstdint>
#include <string>

namespace kemo::runtime::trajectories {

// A sink for matrix entries.
class DMatrixOutput {
 public:
  virtual void set(int32_t row, int32_t col, double value) = 0;

 protected:
  ~DMatrixOutput() = default;
};

class MinJerkAQAi {
 public:
  // The block of a segment of duration T; the carry is not touched.
  void setDuration(double duration);

  // Block row 1..6 delivered as `row` against columns colBase..colBase+5.
  void addRow1(DMatrixOutput& out, int32_t row, int32_t colBase) const;
  void addRow2(DMatrixOutput& out, int32_t row, int32_t colBase) const;
  void addRow3(DMatrixOutput& out, int32_t row, int32_t colBase) const;
  void addRow4(DMatrixOutput& out, int32_t row, int32_t colBase) const;
  void addRow5(DMatrixOutput& out, int32_t row, int32_t colBase) const;
  void addRow6(DMatrixOutput& out, int32_t row, int32_t colBase) const;

  // The carry takes the block's end-end part.
  void initPrev3x3();
  // Adds the carry to the block's start-start part.
  void addPrev3x3();

  // Walks `segments` segments of `times` and the waypoint values (three per
  // waypoint, NaN = free) and delivers every cost entry of a free value's
  // row: each free-free pair exactly once.
  void assembleCost(const double* times, const double* values, int32_t segments, DMatrixOutput& out);

  // Block entry (row, col), both 1..6.
  double entry(int row, int col) const;

  // The 6x6 block, one row per line, each element as "%11.4E".
  std::string toString() const;

 private:
  void addRow(DMatrixOutput& out, int blockRow, int32_t rowIndex, int32_t colBase) const;
  void row(int blockRow, double out[6]) const;

  double a11 = 0, a21 = 0, a22 = 0, a31 = 0, a32 = 0, a33 = 0;
  double a41 = 0, a42 = 0, a43 = 0, a44 = 0, a45 = 0, a46 = 0;
  double a51 = 0, a52 = 0, a53 = 0, a54 = 0, a55 = 0, a56 = 0;
  double a61 = 0, a62 = 0, a63 = 0, a64 = 0, a65 = 0, a66 = 0;
  double pre44 = 0, pre54 = 0, pre55 = 0, pre64 = 0, pre65 = 0, pre66 = 0;
};

}  // namespace kemo::runtime::trajectories
