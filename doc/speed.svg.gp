set terminal svg size 1650,560 font 'sans,11' background rgb 'white'
set output 'speed.svg'
set datafile missing '?'
set logscale xy
set xrange [0.5:2.2e9]
set yrange [0.0005:*]
set xtics ('1 B' 1, '1 KiB' 1024, '64 KiB' 65536, '1 MiB' 1048576, '64 MiB' 67108864, '1 GiB' 1073741824)
set format y '%g'
set ytics add ('1 ms' 0.001, '10 ms' 0.01, '0.1 s' 0.1, '1 s' 1, '10 s' 10)
set grid xtics ytics mytics lc rgb '#dddddd'
set key top left
set xlabel 'size of the one file'
set ylabel 'median wall time per run'
set multiplot layout 1,3 title 'quex and its peers, 2027-01-05: one run on one file, on one processor; many files at once'
set title 'MD5'
plot 'speed.svg.dat' using 1:2 with linespoints lw 2 pt 7 lc rgb '#c00000' title 'quex', \
     '' using 1:3 with linespoints lw 1.5 pt 5 lc rgb '#1f77b4' title 'md5sum', \
     '' using 1:4 with linespoints lw 1.5 pt 9 lc rgb '#2ca02c' title 'openssl dgst', \
     '' using 1:5 with linespoints lw 1.5 pt 13 lc rgb '#9467bd' title 'rhash'
set title 'MD4'
plot 'speed.svg.dat' using 1:6 with linespoints lw 2 pt 7 lc rgb '#c00000' title 'quex -4', \
     '' using 1:7 with linespoints lw 1.5 pt 9 lc rgb '#2ca02c' title 'openssl dgst -md4', \
     '' using 1:8 with linespoints lw 1.5 pt 13 lc rgb '#9467bd' title 'rhash --md4'
set title "Many files, MD5\n'one': on one processor; 'all': on all 5 processors of the run"
unset logscale
set xrange [*:*]
set yrange [0:*]
unset xtics
set xtics rotate by 30 right nomirror
set ytics auto
set format y '%g s'
set grid noxtics ytics
set key above horizontal
set xlabel '/usr/include: every tool fed by find -print0 | xargs -0'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 noborder
plot 'speed.svg.lanes.dat' using 2:xtic(1) lc rgb '#c00000' title 'quex', \
     '' using 3 lc rgb '#1f77b4' title 'md5sum', \
     '' using 4 lc rgb '#8c564b' title 'md5deep, as many threads'
unset multiplot
