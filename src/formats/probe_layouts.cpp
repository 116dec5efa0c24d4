// The probe design table and the lookup by electrode name. Writes
// n_channels, channel_xy, n_site_columns and site_spacing on a match, then
// the channel neighbour, order and near-channel tables.
#include "formats/probe_layouts.h"

#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "platform/platform.h"

namespace {

// One column of sites: every channel of the column has the same x, the y
// values follow in channel order.
void add_column(ProbeDesign& d, int16_t x, std::initializer_list<int16_t> ys) {
  // Channel numbers come from append order: the site at index i belongs to channel i + 1, so the
  // order of the columns and of the y values within them is the wiring and must not be sorted.
  for (int16_t y : ys) d.sites.push_back({x, y});
}

// The Map54 names carry the micro sign (0xB5) before and a NUL after their
// 8 letters.
std::string map54_name(const char* letters) { return std::string("\xB5") + letters + std::string(1, '\0'); }

// Each entry gives name, channel count, column count and spacing, then its sites. The y lists of a
// design must add up to its channel count, because electrode_type_from_name indexes that many
// sites without a check.
std::vector<ProbeDesign> build_designs() {
  std::vector<ProbeDesign> t;
  {
    // Three columns of 18: channels 1..18 at x = -56, 19..36 at 0 and 37..54 at 56. The middle
    // column sits about half a spacing off: its y values are 32 plus multiples of 65, the outer
    // ones multiples of 65.
    ProbeDesign d{map54_name("Map54_1a"), 54, 3, 65, {}};
    add_column(d, -56, {1170, 1105, 1040, 975, 910, 845, 585, 455, 325, 195, 65, 130, 260, 390, 520, 650, 715, 780});
    add_column(d, 0, {1072, 942, 812, 682, 552, 422, 162, 97, 292, 227, 357, 487, 617, 747, 877, 1007, 1137, 1202});
    add_column(d, 56, {780, 650, 520, 390, 260, 130, 65, 195, 325, 455, 585, 715, 845, 910, 975, 1105, 1170, 1040});
    t.push_back(d);
  }
  {
    ProbeDesign d{map54_name("Map54_1b"), 54, 3, 50, {}};
    add_column(d, -43, {900, 850, 800, 750, 700, 650, 600, 550, 500, 450, 400, 350, 300, 250, 200, 150, 50, 100});
    add_column(d, 0, {900, 800, 700, 600, 500, 400, 200, 100, 300, 50, 150, 250, 350, 450, 550, 650, 750, 850});
    add_column(d, 43, {200, 100, 50, 150, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 850, 900, 800});
    t.push_back(d);
  }
  {
    ProbeDesign d{map54_name("Map54_1c"), 54, 3, 150, {}};
    add_column(d, -65,
               {1251, 1101, 951, 801, 651, 501, 351, 201, 51, 126, 276, 426, 576, 726, 876, 1026, 1176, 1326});
    add_column(d, 0, {1364, 1214, 1064, 914, 764, 614, 314, 164, 464, 89, 239, 389, 539, 689, 839, 989, 1139, 1289});
    add_column(d, 65, {1326, 1251, 1176, 1026, 876, 726, 576, 426, 276, 126, 51, 201, 351, 501, 651, 951, 1101, 801});
    t.push_back(d);
  }
  {
    // Two columns of 27, so channel 28 is the first of the second column, at (28, 1722).
    ProbeDesign d{map54_name("Map54_2a"), 54, 2, 65, {}};
    add_column(d, -28, {1235, 1170, 1105, 1040, 975, 910, 845, 780, 715, 650, 585, 520, 455, 390,
                        325,  260,  195,  130,  65,  1300, 1365, 1430, 1495, 1560, 1690, 1755, 1625});
    add_column(d, 28, {1722, 1657, 1592, 1527, 1462, 1397, 1332, 32,  97,  162, 227, 292,  357,  422,
                       487,  552,  617,  682,  747,  812,  877,  942,  1007, 1072, 1202, 1267, 1137});
    t.push_back(d);
  }
  {
    ProbeDesign d{map54_name("Map54_2b"), 54, 2, 50, {}};
    add_column(d, -25, {1275, 1175, 1075, 975, 875, 775, 725, 675, 625, 575, 525, 475, 425, 375,
                        325,  275,  225,  175, 125, 75,  25,  825, 925, 1025, 1225, 1325, 1125});
    add_column(d, 25, {1300, 1200, 1100, 1000, 900, 0,   50,  100, 150, 200, 250, 300,  350,  400,
                       450,  500,  550,  600,  650, 700, 750, 800, 850, 950, 1150, 1250, 1050});
    t.push_back(d);
  }
  {
    // This name already fills the 10 bytes, so it needs neither the leading byte nor the closing
    // NUL.
    ProbeDesign d{"pt16b_HS27", 20, 2, 50, {}};
    add_column(d, -27, {155, 93, 217, 341, 31, 279, 403, 465, 650, 700});
    add_column(d, 27, {650, 700, 434, 372, 248, 0, 310, 186, 62, 124});
    t.push_back(d);
  }
  return t;
}

}  // namespace

// Built once at the first call and never changed, so the pointers find_probe_design returns stay
// valid until the program ends.
const std::vector<ProbeDesign>& probe_designs() {
  static const std::vector<ProbeDesign> designs = build_designs();
  return designs;
}

const ProbeDesign* find_probe_design(const std::string& name) {
  std::string key = name.substr(0, 10);
  // Blanks fill a short name, not NULs: a Map54 name that lost its closing NUL becomes 9 bytes
  // plus a blank and matches no design.
  key.resize(10, ' ');
  for (const ProbeDesign& d : probe_designs())
    if (d.name == key) return &d;
  return nullptr;
}

void electrode_type_from_name(bool& failed) {
  failed = false;
  const ProbeDesign* d = find_probe_design(electrode_name);
  if (!d) {
    std::string name = electrode_name.substr(0, 10);
    name.resize(10, ' ');
    platform::run_log_write("Unidentified Electrode type: " + name);
    failed = true;
    return;
  }
  // This replaces the channel count already set; read_prf_file therefore compares the counts
  // before it calls here.
  n_channels = d->n_channels;
  for (int32_t c = 1; c <= d->n_channels; ++c) {
    // Channels count from 1, sites from 0.
    channel_xy[c].x = d->sites[size_t(c - 1)][0];
    channel_xy[c].y = d->sites[size_t(c - 1)][1];
  }
  n_site_columns = d->n_site_columns;
  site_spacing = d->site_spacing;
  // The tables are rebuilt only after positions, columns and spacing are in place, since they
  // describe that geometry.
  make_channel_neighbours();
  order_channels_by_position(15.0f);
  make_near_channels();
}
