# Median wall time against the number of addresses, log-log, one line per
# program, from bench/run's CSV: a line of slope one is linear growth.
#   gnuplot -e "results='RESULTS.csv'" bench/wall-time.gp > wall-time.svg
set terminal svg size 720,480 dynamic font "sans,13" background "white"
set datafile separator ","
set logscale xy
set xlabel "addresses in the namespace (N)"
set ylabel "median wall time (ms)"
set key top left
set grid
set format x "10^{%L}"
programs = system(sprintf("awk -F, 'NR > 1 && !seen[$2]++ { printf \"%%s \", $2 }' '%s'", results))
plot for [p in programs] sprintf("< awk -F, '$2 == \"%s\"' '%s'", p, results) \
    using 1:3 with linespoints linewidth 2 pointtype 7 title p
