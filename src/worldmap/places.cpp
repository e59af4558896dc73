// Places for the codes the shapes lack, kept by hand. Each is a dot on the map at the
// territory's capital or main town (for a former country, its capital), and each line
// says why the code has no shape of its own. Every ISO 3166-1 and ISO 3166-3 code is
// either a shape or a line here (a test holds the table against Debian's iso-codes).
#include "worldmap/shapes.h"

namespace wos::worldmap {

const Place kPlaces[] = {
    // Territories that Natural Earth draws within another country's shape or leaves out.
    {"BQ", "BES", 535, -68.27, 12.15},   // Kralendijk; within the Netherlands' shape
    {"BV", "BVT", 74, 3.36, -54.42},     // Bouvet Island; not in the atlas
    {"CC", "CCK", 166, 96.83, -12.19},   // West Island; in a shape without code with CX
    {"CX", "CXR", 162, 105.67, -10.42},  // Flying Fish Cove; in a shape without code with CC
    {"GI", "GIB", 292, -5.35, 36.14},    // Gibraltar; within Spain's shape at this scale
    {"GP", "GLP", 312, -61.73, 16.00},   // Basse-Terre; within France's shape
    {"GF", "GUF", 254, -52.33, 4.94},    // Cayenne; within France's shape
    {"MQ", "MTQ", 474, -61.07, 14.60},   // Fort-de-France; within France's shape
    {"YT", "MYT", 175, 45.23, -12.78},   // Mamoudzou; within France's shape
    {"RE", "REU", 638, 55.45, -20.88},   // Saint-Denis; within France's shape
    {"SJ", "SJM", 744, 15.63, 78.22},    // Longyearbyen; within Norway's shape
    {"TK", "TKL", 772, -171.21, -9.37},  // Fakaofo; within New Zealand's shape
    {"TV", "TUV", 798, 179.20, -8.52},   // Funafuti; not in the atlas
    {"UM", "UMI", 581, -162.08, 5.88},   // Palmyra Atoll for the scattered islands; not in the atlas
    // Former countries (ISO 3166-3) whose numeric code no shape carries. Those whose code
    // lives on in today's country (Burma 104, Zaire 180, Dahomey 204, ...) take its shape.
    {"AN", "ANT", 530, -68.93, 12.11},   // Netherlands Antilles: Willemstad
    {"BQ", "ATB", 0, -68.13, -67.57},    // British Antarctic Territory: Rothera
    {"CS", "CSK", 200, 14.42, 50.09},    // Czechoslovakia: Prague
    {"CS", "SCG", 891, 20.46, 44.82},    // Serbia and Montenegro: Belgrade
    {"CT", "CTE", 128, -171.72, -2.84},  // Canton and Enderbury Islands: Canton Island
    {"DD", "DDR", 278, 13.40, 52.52},    // German Democratic Republic: Berlin
    {"FQ", "ATF", 0, 70.22, -49.35},     // French Southern and Antarctic Territories: Port-aux-Francais
    {"FX", "FXX", 249, 2.35, 48.86},     // France, Metropolitan: Paris
    {"JT", "JTN", 396, -169.53, 16.73},  // Johnston Island
    {"MI", "MID", 488, -177.37, 28.21},  // Midway Islands
    {"NQ", "ATN", 216, 2.53, -72.01},    // Dronning Maud Land: Troll
    {"NT", "NTZ", 536, 44.80, 29.10},    // Saudi-Iraqi Neutral Zone
    {"PC", "PCI", 582, 145.75, 15.18},   // Pacific Islands trust territory: Saipan
    {"PU", "PUS", 849, -162.08, 5.88},   // US Miscellaneous Pacific Islands: Palmyra Atoll
    {"PZ", "PCZ", 0, -79.57, 8.95},      // Panama Canal Zone: Balboa
    {"SK", "SKM", 0, 88.61, 27.33},      // Sikkim: Gangtok
    {"SU", "SUN", 810, 37.62, 55.76},    // USSR: Moscow
    {"VD", "VDR", 0, 105.85, 21.03},     // Democratic Republic of Viet-Nam: Hanoi
    {"WK", "WAK", 872, 166.62, 19.29},   // Wake Island
    {"YD", "YMD", 720, 45.03, 12.80},    // People's Democratic Republic of Yemen: Aden
    {"YU", "YUG", 891, 20.46, 44.82},    // Yugoslavia: Belgrade
};
const std::size_t kPlaceCount = sizeof kPlaces / sizeof kPlaces[0];

}  // namespace wos::worldmap
