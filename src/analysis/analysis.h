// The country collaboration analysis, as MAIN runs it.
#pragma once

namespace wos {

// Country normalisation and vocabulary. Leaves the country-column structure table open
// in the current area (its record count decides the country limit).
void country_vocabulary();
// The paper-by-country occurrence matrix.
void occurrence_matrix();
// Co-occurrence, cosine, thresholds, export files and the result screen.
void COS_ISI();

}  // namespace wos
