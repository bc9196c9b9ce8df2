/*
 * Builds the symmetric 6x6 cost block of one segment at a time and streams its rows to a sink, so
 * the total matrix is never held here. The next segment overwrites the block; the end-end part at
 * the waypoint they share survives in a separate carry, which is added to the new start-start
 * part. Hence the order setDuration, addPrev3x3, initPrev3x3 for each later segment.
 */
#include "runtime/trajectories/min_jerk_aqai.h"

#include <cmath>
#include <cstdio>

#include "math/jerk_cost.h"

namespace kemo::runtime::trajectories {

namespace {
bool isFree(const double* values, int32_t waypoint, int variable) { return std::isnan(values[3 * waypoint + variable]); }
}  // namespace

void MinJerkAQAi::setDuration(double duration) {
  // The distinct entries once, the mirrored ones by sign changes and copies.
  const math::JerkCostTerms t = math::JerkCostTerms::forDuration(duration);
  a11 = t.pp;
  a21 = t.pv;
  a22 = t.vv;
  a31 = t.pa;
  a32 = t.va;
  a33 = t.aa;
  // Moving both positions together changes no jerk, so an end position entry is the negated start
  // one. Running the segment backwards flips the sign of velocity alone: a54 is -a21, while a64
  // stays a31. The end-end copies are taken before addPrev3x3 changes a11 to a33, so a carry never
  // leaks into the next carry.
  a41 = -a11;
  a42 = -a21;
  a43 = -a31;
  a44 = a11;
  a45 = -a21;
  a46 = a31;
  a51 = a21;
  a52 = t.vV;
  a53 = t.vA;
  a54 = -a21;
  a55 = a22;
  a56 = -a32;
  a61 = -a31;
  a62 = -a53;
  a63 = -t.aA;
  a64 = a31;
  a65 = -a32;
  a66 = a33;
}

void MinJerkAQAi::row(int blockRow, double out[6]) const {
  // The start-start part is stored as its lower triangle; the end rows are
  // stored whole and mirrored into the start rows' end columns.
  switch (blockRow) {
    case 1: out[0] = a11; out[1] = a21; out[2] = a31; out[3] = a41; out[4] = a51; out[5] = a61; break;
    case 2: out[0] = a21; out[1] = a22; out[2] = a32; out[3] = a42; out[4] = a52; out[5] = a62; break;
    case 3: out[0] = a31; out[1] = a32; out[2] = a33; out[3] = a43; out[4] = a53; out[5] = a63; break;
    case 4: out[0] = a41; out[1] = a42; out[2] = a43; out[3] = a44; out[4] = a45; out[5] = a46; break;
    case 5: out[0] = a51; out[1] = a52; out[2] = a53; out[3] = a54; out[4] = a55; out[5] = a56; break;
    default: out[0] = a61; out[1] = a62; out[2] = a63; out[3] = a64; out[4] = a65; out[5] = a66; break;
  }
}

double MinJerkAQAi::entry(int blockRow, int col) const {
  double r[6];
  row(blockRow, r);
  return r[col - 1];
}

void MinJerkAQAi::addRow(DMatrixOutput& out, int blockRow, int32_t rowIndex, int32_t colBase) const {
  double r[6];
  row(blockRow, r);
  for (int j = 0; j < 6; ++j) {
    out.set(rowIndex, colBase + j, r[j]);
  }
}

void MinJerkAQAi::addRow1(DMatrixOutput& out, int32_t row, int32_t colBase) const { addRow(out, 1, row, colBase); }
void MinJerkAQAi::addRow2(DMatrixOutput& out, int32_t row, int32_t colBase) const { addRow(out, 2, row, colBase); }
void MinJerkAQAi::addRow3(DMatrixOutput& out, int32_t row, int32_t colBase) const { addRow(out, 3, row, colBase); }
void MinJerkAQAi::addRow4(DMatrixOutput& out, int32_t row, int32_t colBase) const { addRow(out, 4, row, colBase); }
void MinJerkAQAi::addRow5(DMatrixOutput& out, int32_t row, int32_t colBase) const { addRow(out, 5, row, colBase); }
void MinJerkAQAi::addRow6(DMatrixOutput& out, int32_t row, int32_t colBase) const { addRow(out, 6, row, colBase); }

void MinJerkAQAi::initPrev3x3() {
  pre44 = a44;
  pre54 = a54;
  pre55 = a55;
  pre64 = a64;
  pre65 = a65;
  pre66 = a66;
}

void MinJerkAQAi::addPrev3x3() {
  a11 += pre44;
  a21 += pre54;
  a22 += pre55;
  a31 += pre64;
  a32 += pre65;
  a33 += pre66;
}

void MinJerkAQAi::assembleCost(const double* times, const double* values, int32_t segments, DMatrixOutput& out) {
  // Needs at least one segment, since times[1] is read unconditionally.
  setDuration(times[1] - times[0]);
  initPrev3x3();
  for (int32_t k = 0; k + 1 < segments; ++k) {
    const int32_t b = 6 * k;
    for (int r = 0; r < 3; ++r) {
      if (!isFree(values, k, r)) {
        continue;
      }
      addRow(out, r + 1, b + r, b);
      // The shared waypoint's free values sit in the next segment's start
      // slots; their end slots here are continuity slots.
      for (int c = 0; c < 3; ++c) {
        if (isFree(values, k + 1, c)) {
          out.set(b + r, b + 6 + c, entry(r + 1, 4 + c));
        }
      }
    }
    // The end rows below already deliver known columns through this segment's end slots, so the
    // carry keeps free-free pairs only. With position free and velocity known, a45 goes to column
    // b + 4; a pre54 left nonzero would count it again at column b + 7.
    if (!isFree(values, k + 1, 0)) {
      pre44 = pre54 = pre64 = 0;
    }
    if (!isFree(values, k + 1, 1)) {
      pre54 = pre55 = pre65 = 0;
    }
    if (!isFree(values, k + 1, 2)) {
      pre64 = pre65 = pre66 = 0;
    }
    // Must run before setDuration replaces the block. The row is the next segment's start slot, so
    // the next pass adds to the same row.
    for (int r = 0; r < 3; ++r) {
      if (isFree(values, k + 1, r)) {
        addRow(out, r + 4, b + 6 + r, b);
      }
    }
    setDuration(times[k + 2] - times[k + 1]);
    addPrev3x3();
    initPrev3x3();
  }
  // The last waypoint starts no segment, so its free values sit in the end slots themselves: rows
  // b + 3 to b + 5.
  const int32_t k = segments - 1;
  const int32_t b = 6 * k;
  for (int r = 0; r < 3; ++r) {
    if (isFree(values, k, r)) {
      addRow(out, r + 1, b + r, b);
    }
  }
  for (int r = 0; r < 3; ++r) {
    if (isFree(values, k + 1, r)) {
      addRow(out, r + 4, b + 3 + r, b);
    }
  }
}

std::string MinJerkAQAi::toString() const {
  std::string text = "Type = dense , rows = 6 , cols = 6\n";
  char cell[32];
  for (int r = 1; r <= 6; ++r) {
    for (int c = 1; c <= 6; ++c) {
      // Start-start elements include any carry added so far.
      std::snprintf(cell, sizeof cell, "%11.4E ", entry(r, c));
      text += cell;
    }
    text += '\n';
  }
  return text;
}

}  // namespace kemo::runtime::trajectories
