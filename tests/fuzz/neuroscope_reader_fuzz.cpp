// Fuzz target: the Neuroscope reader on two files made from one input: a
// 16-bit length and the .xml text, then the .dat samples; both steps run as
// an open of the .xml file runs them, and the recording is closed again
// after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording_model.h"
#include "formats/neuroscope.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  size_t xml_n = size >= 2 ? size_t(data[0] | (data[1] << 8)) : 0;
  const uint8_t* xml = data + (size >= 2 ? 2 : size);
  if (xml_n > size - size_t(xml - data)) xml_n = size - size_t(xml - data);
  const uint8_t* dat = xml + xml_n;
  fuzz_file(dat, size - size_t(dat - data), "input.dat");
  data_file_path = fuzz_file(xml, xml_n, "input.xml");
  recording_format = format_neuroscope;
  no_config_file = true;
  bool ok = false, stop = false, failed = false;
  const std::string problem = neuroscope_file_problem(data_file_path);
  read_neuroscope_xml(ok, stop, nullptr, 0);
  if (ok) read_neuroscope_dat(ok, failed, nullptr, 0);
  fuzz_expect_refused(problem, ok && !failed);
  fuzz_end_input();
  return 0;
}
