# The program's layers, lowest first, one library each (bv_<folder>, the sources of src/<folder>).
# A layer's sources include only from its own folder and the layers before it, and its library
# links only those: text (pure text, QtCore and ICU) is the ground every other layer may use, and
# app, the shell, stands on them all. The modules come after the layers: loaded at run time, they
# may take headers from any layer, and no layer takes anything from them.
# This list is the one every place that needs the layers reads: the include filter of the tests
# and benchmarks, the fuzzers' coverage, and the layering_check test.
set(BRIMVALE_LAYERS text platform l10n codec document render services panels editor app)
set(BRIMVALE_MODULES preview update print)
list(TRANSFORM BRIMVALE_LAYERS PREPEND bv_ OUTPUT_VARIABLE BRIMVALE_LAYER_LIBRARIES)
