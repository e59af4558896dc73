// SC09, the last import stage: the category entries of wc counted over the 224 fixed Web
// of Science subject categories (wc10, sc.ntx), the counts written as the vector file
// wc10.vec, and batch.txt with one look-up line per publication. Both text files are line
// output to the alternate file, so each begins with CR LF and ends with the end-of-file
// byte 26.
#include <array>
#include <string_view>

#include "console/console.h"
#include "console/progress.h"
#include "import/import.h"
#include "import/import_common.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/files.h"
#include "values/number.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {
namespace {

// The 224 subject categories, in record order of wc10 (ascending byte order).
constexpr std::array<std::string_view, 224> kCategories = {
    "ACOUSTICS",
    "AGRICULTURAL ECONOMICS & POLICY",
    "AGRICULTURAL ENGINEERING",
    "AGRICULTURE, DAIRY & ANIMAL SCIENCE",
    "AGRICULTURE, MULTIDISCIPLINARY",
    "AGRONOMY",
    "ALLERGY",
    "ANATOMY & MORPHOLOGY",
    "ANDROLOGY",
    "ANESTHESIOLOGY",
    "ANTHROPOLOGY",
    "AREA STUDIES",
    "ASTRONOMY & ASTROPHYSICS",
    "AUTOMATION & CONTROL SYSTEMS",
    "BEHAVIORAL SCIENCES",
    "BIOCHEMICAL RESEARCH METHODS",
    "BIOCHEMISTRY & MOLECULAR BIOLOGY",
    "BIODIVERSITY CONSERVATION",
    "BIOLOGY",
    "BIOPHYSICS",
    "BIOTECHNOLOGY & APPLIED MICROBIOLOGY",
    "BUSINESS",
    "BUSINESS, FINANCE",
    "CARDIAC & CARDIOVASCULAR SYSTEMS",
    "CELL & TISSUE ENGINEERING",
    "CELL BIOLOGY",
    "CHEMISTRY, ANALYTICAL",
    "CHEMISTRY, APPLIED",
    "CHEMISTRY, INORGANIC & NUCLEAR",
    "CHEMISTRY, MEDICINAL",
    "CHEMISTRY, MULTIDISCIPLINARY",
    "CHEMISTRY, ORGANIC",
    "CHEMISTRY, PHYSICAL",
    "CLINICAL NEUROLOGY",
    "COMMUNICATION",
    "COMPUTER SCIENCE, ARTIFICIAL INTELLIGENCE",
    "COMPUTER SCIENCE, CYBERNETICS",
    "COMPUTER SCIENCE, HARDWARE & ARCHITECTURE",
    "COMPUTER SCIENCE, INFORMATION SYSTEMS",
    "COMPUTER SCIENCE, INTERDISCIPLINARY APPLICATIONS",
    "COMPUTER SCIENCE, SOFTWARE ENGINEERING",
    "COMPUTER SCIENCE, THEORY & METHODS",
    "CONSTRUCTION & BUILDING TECHNOLOGY",
    "CRIMINOLOGY & PENOLOGY",
    "CRITICAL CARE MEDICINE",
    "CRYSTALLOGRAPHY",
    "CULTURAL STUDIES",
    "DEMOGRAPHY",
    "DENTISTRY, ORAL SURGERY & MEDICINE",
    "DERMATOLOGY",
    "DEVELOPMENTAL BIOLOGY",
    "ECOLOGY",
    "ECONOMICS",
    "EDUCATION & EDUCATIONAL RESEARCH",
    "EDUCATION, SCIENTIFIC DISCIPLINES",
    "EDUCATION, SPECIAL",
    "ELECTROCHEMISTRY",
    "EMERGENCY MEDICINE",
    "ENDOCRINOLOGY & METABOLISM",
    "ENERGY & FUELS",
    "ENGINEERING, AEROSPACE",
    "ENGINEERING, BIOMEDICAL",
    "ENGINEERING, CHEMICAL",
    "ENGINEERING, CIVIL",
    "ENGINEERING, ELECTRICAL & ELECTRONIC",
    "ENGINEERING, ENVIRONMENTAL",
    "ENGINEERING, GEOLOGICAL",
    "ENGINEERING, INDUSTRIAL",
    "ENGINEERING, MANUFACTURING",
    "ENGINEERING, MARINE",
    "ENGINEERING, MECHANICAL",
    "ENGINEERING, MULTIDISCIPLINARY",
    "ENGINEERING, OCEAN",
    "ENGINEERING, PETROLEUM",
    "ENTOMOLOGY",
    "ENVIRONMENTAL SCIENCES",
    "ENVIRONMENTAL STUDIES",
    "ERGONOMICS",
    "ETHICS",
    "ETHNIC STUDIES",
    "EVOLUTIONARY BIOLOGY",
    "FAMILY STUDIES",
    "FISHERIES",
    "FOOD SCIENCE & TECHNOLOGY",
    "FORESTRY",
    "GASTROENTEROLOGY & HEPATOLOGY",
    "GENETICS & HEREDITY",
    "GEOCHEMISTRY & GEOPHYSICS",
    "GEOGRAPHY",
    "GEOGRAPHY, PHYSICAL",
    "GEOLOGY",
    "GEOSCIENCES, MULTIDISCIPLINARY",
    "GERIATRICS & GERONTOLOGY",
    "GERONTOLOGY",
    "HEALTH CARE SCIENCES & SERVICES",
    "HEALTH POLICY & SERVICES",
    "HEMATOLOGY",
    "HISTORY",
    "HISTORY & PHILOSOPHY OF SCIENCE",
    "HISTORY OF SOCIAL SCIENCES",
    "HORTICULTURE",
    "HOSPITALITY, LEISURE, SPORT & TOURISM",
    "IMAGING SCIENCE & PHOTOGRAPHIC TECHNOLOGY",
    "IMMUNOLOGY",
    "INDUSTRIAL RELATIONS & LABOR",
    "INFECTIOUS DISEASES",
    "INFORMATION SCIENCE & LIBRARY SCIENCE",
    "INSTRUMENTS & INSTRUMENTATION",
    "INTEGRATIVE & COMPLEMENTARY MEDICINE",
    "INTERNATIONAL RELATIONS",
    "LAW",
    "LIMNOLOGY",
    "LINGUISTICS",
    "MANAGEMENT",
    "MARINE & FRESHWATER BIOLOGY",
    "MATERIALS SCIENCE, BIOMATERIALS",
    "MATERIALS SCIENCE, CERAMICS",
    "MATERIALS SCIENCE, CHARACTERIZATION & TESTING",
    "MATERIALS SCIENCE, COATINGS & FILMS",
    "MATERIALS SCIENCE, COMPOSITES",
    "MATERIALS SCIENCE, MULTIDISCIPLINARY",
    "MATERIALS SCIENCE, PAPER & WOOD",
    "MATERIALS SCIENCE, TEXTILES",
    "MATHEMATICAL & COMPUTATIONAL BIOLOGY",
    "MATHEMATICS",
    "MATHEMATICS, APPLIED",
    "MATHEMATICS, INTERDISCIPLINARY APPLICATIONS",
    "MECHANICS",
    "MEDICAL ETHICS",
    "MEDICAL INFORMATICS",
    "MEDICAL LABORATORY TECHNOLOGY",
    "MEDICINE, GENERAL & INTERNAL",
    "MEDICINE, LEGAL",
    "MEDICINE, RESEARCH & EXPERIMENTAL",
    "METALLURGY & METALLURGICAL ENGINEERING",
    "METEOROLOGY & ATMOSPHERIC SCIENCES",
    "MICROBIOLOGY",
    "MICROSCOPY",
    "MINERALOGY",
    "MINING & MINERAL PROCESSING",
    "MULTIDISCIPLINARY SCIENCES",
    "MYCOLOGY",
    "NANOSCIENCE & NANOTECHNOLOGY",
    "NEUROIMAGING",
    "NEUROSCIENCES",
    "NUCLEAR SCIENCE & TECHNOLOGY",
    "NURSING",
    "NUTRITION & DIETETICS",
    "OBSTETRICS & GYNECOLOGY",
    "OCEANOGRAPHY",
    "ONCOLOGY",
    "OPERATIONS RESEARCH & MANAGEMENT SCIENCE",
    "OPHTHALMOLOGY",
    "OPTICS",
    "ORNITHOLOGY",
    "ORTHOPEDICS",
    "OTORHINOLARYNGOLOGY",
    "PALEONTOLOGY",
    "PARASITOLOGY",
    "PATHOLOGY",
    "PEDIATRICS",
    "PERIPHERAL VASCULAR DISEASE",
    "PHARMACOLOGY & PHARMACY",
    "PHYSICS, APPLIED",
    "PHYSICS, ATOMIC, MOLECULAR & CHEMICAL",
    "PHYSICS, CONDENSED MATTER",
    "PHYSICS, FLUIDS & PLASMAS",
    "PHYSICS, MATHEMATICAL",
    "PHYSICS, MULTIDISCIPLINARY",
    "PHYSICS, NUCLEAR",
    "PHYSICS, PARTICLES & FIELDS",
    "PHYSIOLOGY",
    "PLANNING & DEVELOPMENT",
    "PLANT SCIENCES",
    "POLITICAL SCIENCE",
    "POLYMER SCIENCE",
    "PRIMARY HEALTH CARE",
    "PSYCHIATRY",
    "PSYCHOLOGY",
    "PSYCHOLOGY, APPLIED",
    "PSYCHOLOGY, BIOLOGICAL",
    "PSYCHOLOGY, CLINICAL",
    "PSYCHOLOGY, DEVELOPMENTAL",
    "PSYCHOLOGY, EDUCATIONAL",
    "PSYCHOLOGY, EXPERIMENTAL",
    "PSYCHOLOGY, MATHEMATICAL",
    "PSYCHOLOGY, MULTIDISCIPLINARY",
    "PSYCHOLOGY, PSYCHOANALYSIS",
    "PSYCHOLOGY, SOCIAL",
    "PUBLIC ADMINISTRATION",
    "PUBLIC, ENVIRONMENTAL & OCCUPATIONAL HEALTH",
    "RADIOLOGY, NUCLEAR MEDICINE & MEDICAL IMAGING",
    "REHABILITATION",
    "REMOTE SENSING",
    "REPRODUCTIVE BIOLOGY",
    "RESPIRATORY SYSTEM",
    "RHEUMATOLOGY",
    "ROBOTICS",
    "SOCIAL ISSUES",
    "SOCIAL SCIENCES, BIOMEDICAL",
    "SOCIAL SCIENCES, INTERDISCIPLINARY",
    "SOCIAL SCIENCES, MATHEMATICAL METHODS",
    "SOCIAL WORK",
    "SOCIOLOGY",
    "SOIL SCIENCE",
    "SPECTROSCOPY",
    "SPORT SCIENCES",
    "STATISTICS & PROBABILITY",
    "SUBSTANCE ABUSE",
    "SURGERY",
    "TELECOMMUNICATIONS",
    "THERMODYNAMICS",
    "TOXICOLOGY",
    "TRANSPLANTATION",
    "TRANSPORTATION",
    "TRANSPORTATION SCIENCE & TECHNOLOGY",
    "TROPICAL MEDICINE",
    "URBAN STUDIES",
    "UROLOGY & NEPHROLOGY",
    "VETERINARY SCIENCES",
    "VIROLOGY",
    "WATER RESOURCES",
    "WOMEN'S STUDIES",
    "ZOOLOGY",
};

// ---- Category table ---------------------------------------------------------------------

// wc10 (SC character 60, NUMBER numeric 6) from a structure table, one record per
// category in list order, indexed by sc.ntx; open in work area 1.
void create_category_table() {
  DBSELECTAREA(1);
  FERASE("temp.dbf");
  DBCREATE("temp", "");
  append_structure_row("sc", "c", 60);
  append_structure_row("number", "n", 6);
  DBCREATE("wc10", "temp");
  for (std::size_t i = 0; i < kCategories.size(); ++i) DBAPPEND();
  const int sc = FIELDPOS("SC");
  DBGOTOP();
  for (std::string_view name : kCategories) {
    FIELD_SET(sc, name);
    DBSKIP(1);
  }
  DBCREATEINDEX("sc", "sc");
  DBGOTOP();
}

// ---- Counting -----------------------------------------------------------------------------

// Each entry counts for the first category whose name begins with it, in upper case.
void count_categories() {
  DBSELECTAREA(1);
  const int number = FIELDPOS("NUMBER");
  use_in_area(2, "wc");
  const int wc = FIELDPOS("WC");
  DBGOTOP();
  while (!DBEOF()) {
    const Text key = UPPER(TRIM(FIELD_TEXT(wc)));
    DBSELECTAREA(1);
    if (DBSEEK(key)) FIELD_SET(number, add(FIELD_NUM(number), Number::integer(1)));
    DBSELECTAREA(2);
    DBSKIP(1);
  }
}

// ---- Vector file --------------------------------------------------------------------------

void write_vector_file() {
  DBSELECTAREA(1);
  ORDLISTCLEAR();
  DBGOTOP();
  const int number = FIELDPOS("NUMBER");
  SET(kSetAlternateFile, Value{Text("wc10.vec")});
  SET(kSetAlternate, Value{true});
  QOUT("*Vertices 224");
  while (!DBEOF()) {
    QOUT(LTRIM(TRIM(STR(FIELD_NUM(number)))));
    DBSKIP(1);
  }
  QOUT();
  SET(kSetAlternate, Value{false});
  SET(kSetAlternateFile, Value{Text{}});
  stage_reset();
}

// ---- Batch file ---------------------------------------------------------------------------

// source|year|volume|page|first author|paper key| per publication; a source title holding
// "&" is replaced by the source abbreviation.
void write_batch_file() {
  use_in_area(2, "au");
  DBCREATEINDEX("nr", "nr");
  const int au_nr = FIELDPOS("NR");
  const int au_name = FIELDPOS("AU");
  SET(kSetAlternateFile, Value{Text("batch.txt")});
  SET(kSetAlternate, Value{true});
  use_in_area(1, "core");
  const int nr = FIELDPOS("NR");
  const int so = FIELDPOS("SO");
  const int j9 = FIELDPOS("J9");
  const int py = FIELDPOS("PY");
  const int vl = FIELDPOS("VL");
  const int bp = FIELDPOS("BP");
  progress_begin("Import: batch file", LASTREC(), ProgressUnit::kRecords);
  DBGOTOP();
  while (!DBEOF()) {
    const Text key = FIELD_TEXT(nr);
    DBSELECTAREA(2);
    DBSEEK(key);
    Text author = FIELD_TEXT(au_nr) == key ? FIELD_TEXT(au_name) : Text{};
    author = STRTRAN(author, ",", "");
    DBSELECTAREA(1);
    Text source = TRIM(FIELD_TEXT(so));
    if (contains("&", source)) source = TRIM(FIELD_TEXT(j9));
    QOUT(TRIM(LOWER(source)) + "|" + TRIM(FIELD_TEXT(py)) + "|" + TRIM(FIELD_TEXT(vl)) + "|" +
         TRIM(FIELD_TEXT(bp)) + "|" + TRIM(LOWER(author)) + "|" + TRIM(key) + "|");
    DBSKIP(1);
    progress_advance();
  }
  progress_end();
  SET(kSetAlternate, Value{false});
  SET(kSetAlternateFile, Value{Text{}});
  stage_reset();
}

}  // namespace

void SC09() {
  WOS_ROUTINE("SC09");
  create_category_table();
  count_categories();
  write_vector_file();
  write_batch_file();
}

}  // namespace wos
