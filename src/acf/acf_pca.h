// Principal components of the units' autocorrelation functions: each
// eligible unit of the recording in memory adds its histogram over the
// tool's bin range (or its natural logarithm, "log PCA") to a collection
// that grows from run to run until "Reset all" or a batch run empties it;
// every run then takes the covariance of all collected functions over the
// bins, its eigenvectors, and plots each function by its coordinates on
// the first two. Points are labelled with their unit numbers when the
// collection holds only this run's units, and coloured by the run that
// collected them otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AcfPcaResult {
  int32_t n_bins = 0;     // the dimension N (bins 0..last)
  int32_t n_entries = 0;  // functions in the analysis (all collections)
  int32_t n_new = 0;      // functions this run added
  bool labelled = false;  // points labelled with unit numbers
  bool failed = false;    // the eigen routine did not converge
  std::vector<float> eigenvalues;  // by decreasing magnitude (unless failed)
};

// Largest number of units labelled point by point; beyond it points are
// coloured by collection (with a run-log line).
constexpr int32_t acf_pca_max_labels = 256;

// One run. The spikes of the tool's time block are left out when its
// "Exclude: from" box is on. Nothing is computed (a run-log line says so)
// when the collection is empty; at most 1000 functions are held, further
// units are left out with a run-log line.
AcfPcaResult acf_pca_analysis(bool log_pca);

// Unit numbers as point labels: each in 3 characters ("***" from 1000 on)
// followed by a blank.
std::string acf_pca_labels(const std::vector<int32_t>& units);
