#pragma once
// What the processor offers for the vector forms of the difference codec's inner loops.
// Detected once per process; tests may force any combination.

namespace Codecs {

struct ProcessorFeatures {
  bool mmxForm = false;  // MMX-class integer vectors may be used (SSE or MMX reported)
  bool sseForm = false;  // SSE integer instructions (packed SAD) may be used
};

// Runs the detection on the first call; later calls return the stored answer.
ProcessorFeatures DetectProcessorFeatures();

// Replaces the detected answer (tests compare the scalar and vector forms); pass nullptr to
// return to the real one.
void OverrideProcessorFeaturesForTesting(const ProcessorFeatures* forced);

}  // namespace Codecs
