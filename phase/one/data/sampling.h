// Drawing the calibration sample: the seed, its generator and the decision
// for each examinee of the master data file.  Pure routines: the reading and
// writing of the files and the report belong to the caller.
//
// The generator is multiplicative, s := 13 s mod 2^21, on a 32-bit state;
// its uniform number is s / 2^21.  The state starts from the seed given in
// the command file as 2 ISE + 1048593 (odd, so the state never becomes 0).
// The product is formed as a 32-bit two's-complement product: for a state
// above 2^31 / 13 it wraps, and the remainder of a negative product is
// negative.  We carry such a remainder up by 2^21 into [0, 2^21): a negative
// state would give negative uniform numbers, which every level accepts, so
// that the "sample" would be the first examinees of the file.  Every state
// that stays positive gives the same numbers as the plain rule.
#pragma once

#include <cstdint>

namespace kvq::p1 {

// The generator's state from the command file's ISE: 2 ISE + 1048593 in
// 32-bit arithmetic (wrapping).
std::int32_t initial_seed(std::int32_t ise);

// One step of the generator: 13 s mod 2^21, the product wrapping in 32 bits,
// a negative remainder carried up by 2^21.
std::int32_t next_seed(std::int32_t s);

// The uniform number of a state: s × 2^-21, exact in single precision.
float seed_uniform(std::int32_t s);

// The sampling level: the sample size over the subject count, in single
// precision.  A subject count of 0 or less gives no level of its own; it is
// taken as 1, so that the whole master data file serves.
float sampling_level(std::int32_t sample_size, std::int32_t subject_count);

// The decision for each examinee in the order of the master data file.  Once
// the sample holds its size nobody more is taken; while the examinees not yet
// read (by the subject count) are no more than the places left, each is taken
// without a draw; otherwise a draw takes the examinee when its uniform number
// is at or below the level.  The generator advances only on a draw.
class SubjectSampler {
 public:
  SubjectSampler(std::int32_t sample_size, std::int32_t subject_count, std::int32_t seed);

  // True when the sample takes the whole file: no sampling is done.
  bool whole_file() const { return level_ >= 1.0f; }
  // Whether the next examinee read is taken.
  bool take();

  float level() const { return level_; }
  std::int32_t seed() const { return seed_; }  // the state after the draws so far
  std::int64_t read() const { return read_; }
  std::int64_t written() const { return written_; }

 private:
  std::int64_t sample_size_;
  std::int64_t subject_count_;
  float level_;
  std::int32_t seed_;
  std::int64_t read_ = 0;
  std::int64_t written_ = 0;
};

}  // namespace kvq::p1
