#!/bin/sh
# Prints ./run's short summary of one phase from the job's listings and files:
#   scripts/run-summary.sh PHASE FOLDER STEM
# It reads only what the run wrote (the listings, the files that >SAVE named),
# so the figures are those of this run.
set -e
phase="$1"; cd "$2"; stem="$3"

# The files that >SAVE named, from phase 1's listing, as "label<TAB>name"
# lines; label is one of the keys below.
saved_files() {
  awk '
    /\[OUTPUT FILES\]/ { on = 1; next }
    on && /^ >/ { exit }
    on {
      n = split("MASTER BINARY DATA FILE|master|CALIBRATION BINARY DATA FILE|calibration|" \
                "CLASSICAL ITEM STATISTICS|statistics|ITEM PARAMETERS FILE|parameters|" \
                "CASE SCALE-SCORE FILE|scores|ESTIMATED COVARIANCE FILE|covariances|" \
                "CASE WEIGHT AND POSTERIOR PROBABILITY FILE|posteriors|" \
                "EXPECTED FREQUENCY FILE|frequencies|TEST INFORMATION FILE|information|" \
                "GRAPHICS DISPLAY FILE|graphics|DRIFT PARAMETER FILE|drift|" \
                "DIF PARAMETER FILE|dif|POSTERIOR DISTRIBUTION FILE|distributions", f, "|")
      for (i = 1; i < n; i += 2) {
        if (index($0, " " f[i]) == 1) {
          name = substr($0, length(f[i]) + 2)
          sub(/^ +/, "", name); sub(/ +$/, "", name)
          if (name != "") print f[i + 1] "\t" name
        }
      }
    }' "$stem.PH1" 2>/dev/null
}

# "name (what)" for each file of the given keys, with a note when the phase
# that writes it left it missing or empty.
say_files() {
  saved_files | while IFS="	" read -r key name; do
    for want in "$@"; do
      [ "$key" = "$want" ] || continue
      case $key in
        statistics) what="classical item statistics" ;;
        parameters) what="item parameters" ;;
        scores) what="scores" ;;
        covariances) what="item parameter covariances" ;;
        posteriors) what="case weights and posterior probabilities" ;;
        frequencies) what="expected frequencies" ;;
        information) what="test information" ;;
        graphics) what="graphics display" ;;
        drift) what="DRIFT parameters" ;;
        dif) what="DIF parameters" ;;
        distributions) what="posterior distributions" ;;
        *) what="$key" ;;
      esac
      if [ -s "$name" ]; then echo "   file: $name ($what)"
      else echo "   file: $name ($what) WAS NOT WRITTEN"; fi
    done
  done
}

case $phase in
1)
  awk 'function file() { f = $0; sub(/^.*FILE: */, "", f); return f }
       /OBSERVATIONS READ FROM FILE:/ { print "   records read from " file() ": " $1 }
       /OBSERVATIONS WRITTEN TO FILE:/ { print "   examinees written to the master data file " file() ": " $1 }
       /SUBJECTS WRITTEN TO FILE:/ { print "   calibration sample in " file() ": " $1 " examinees" }' "$stem.PH1"
  say_files statistics
  ;;
2)
  # Per subtest: the items of its last parameter table, the items omitted
  # from calibration (once each: by every group) and those some groups
  # left out, whether the test was left out, the last -2 log likelihood and
  # whether the last cycles (the Newton cycles where there are any)
  # converged.
  awk '
    function items(n) { return n (n == 1 ? " item" : " items") }
    function flush() {
      if (name == "") return
      line = "   " name ": "
      if (skipped) line = line "NOT CALIBRATED (" skipped ")"
      else if (none) line = line "not estimated: the item file keeps the starting values (>CALIB CYCLES = 0 with external posteriors)"
      else if (given) line = line items(rows) " kept as given, not estimated (>CALIB CYCLES = 0)"
      else if (onepass) line = line items(rows) " calibrated in one pass on the external posteriors (no cycles)"
      else {
        line = line items(rows) " calibrated"
        if (ll != "") line = line ", -2 log likelihood " ll
      }
      # An item a group left out (no one of it tried the item, or all or
      # none of them answered it right) is still calibrated from the
      # other groups: omitted from calibration where every group left it
      # out, else left out by some groups.
      omitted = 0; list = ""; partly = 0; plist = ""
      for (k = 1; k <= norder; k++) {
        i = order[k]
        if (whole[i] || count[i] >= groups) { omitted++; list = list (list == "" ? "" : " ") i }
        else { partly++; plist = plist (plist == "" ? "" : " ") i }
      }
      if (omitted > 0) line = line "; " items(omitted) " omitted from calibration (" list ")"
      if (partly > 0) line = line "; " items(partly) " left out by some groups (" plist ")"
      print line
      if (!converged && !skipped && !onepass && !none) print "   " name ": CONVERGENCE HAS NOT BEEN REACHED"
      if (approximate && !skipped)
        print "   " name ": APPROXIMATE E-STEPS AND NO NEWTON CYCLE: NOT MAXIMUM LIKELIHOOD ESTIMATES (see the listing)"
      if (bound != "" && !skipped) print "   " name ": " bound " (see the listing)"
      name = ""
    }
    /CALIBRATION OF (MAINTEST|VARIANT ITEMS)/ { flush(); want = 1; tests++; next }
    # The name alone, or after "SUBTEST:" under external posteriors.
    want && NF > 0 {
      want = 0; name = $NF; rows = 0; onepass = 0; none = 0; skipped = ""; ll = ""; tcycle = ""; groups = 1; norder = 0
      converged = 1; approximate = 0; bound = ""; given = 0; split("", seen); split("", count)
      split("", whole); split("", order); split("", gseen); next
    }
    /QUADRATURE POINTS AND PRIOR WEIGHTS: GROUP/ {
      g = $0; sub(/.*GROUP */, "", g); sub(/ .*/, "", g); if (g + 0 > groups) groups = g + 0
    }
    /NO CYCLE WAS ALLOWED \(>CALIB CYCLES = 0\)/ { given = 1 }
    /ONE PASS ON THE EXTERNAL POSTERIORS/ { onepass = 1 }
    /NONE: CYCLES = 0 WITH EXTERNAL POSTERIORS/ { none = 1 }
    /OMITTED FROM CALIBRATION/ && /ITEM:/ {
      i = $0; sub(/.*ITEM: */, "", i); sub(/ .*/, "", i)
      if (!(i in seen)) { seen[i] = 1; order[++norder] = i }
      if (/GROUP/) {
        g = $0; sub(/.*GROUP */, "", g); sub(/ .*/, "", g)
        if (!((i, g) in gseen)) { gseen[i, g] = 1; count[i]++ }
      } else whole[i] = 1
    }
    /THE TEST HAS BEEN OMITTED FROM CALIBRATION/ { skipped = "too few items left to calibrate" }
    /CANNOT BE CALIBRATED/ { skipped = $0; sub(/^.*CANNOT BE CALIBRATED: */, "", skipped); sub(/ *\*+ *$/, "", skipped) }
    # The variant items pass prints the main items figure on the latent
    # distributions the main test left: no fit of the variant items.
    /THE VARIANT ITEMS. E-STEP WEIGHS/ { variant_figure = 1; next }
    /LOG LIKELIHOOD *[=:]/ && variant_figure { variant_figure = 0; next }
    /LOG LIKELIHOOD *[=:]/ { v = $0; sub(/.*LOG LIKELIHOOD *[=:] */, "", v); sub(/ .*/, "", v); ll = v }
    # The last cycles decide: Newton cycles that follow EM cycles which ran
    # out may converge (the note after the EM cycles stays in the listing).
    /^ \[(FULL )?NEWTON CYCLES\]/ { converged = 1 }
    /CONVERGENCE HAS NOT BEEN REACHED/ { converged = 0 }
    # Lower asymptotes that end at their bound 0.5.
    /LOWER ASYMPTOTES? OF +[0-9]+ ITEMS? ENDS? AT (THEIR|ITS) BOUND 0.5/ {
      n = $0; sub(/.*ASYMPTOTES? OF */, "", n); sub(/ .*/, "", n)
      bound = n == 1 ? "the lower asymptote of 1 item ends at its bound 0.5" \
                     : "the lower asymptotes of " items(n) " end at their bound 0.5"
    }
    /COMMON LOWER ASYMPTOTE ENDS AT ITS BOUND/ { bound = "the common lower asymptote ends at its bound 0.5" }
    # Approximate E-steps that no Newton cycle followed.
    /NO NEWTON CYCLE FOLLOWS: THESE ARE NOT/ { approximate = 1 }
    # The warnings the phase ends with, after the tests.
    /WARNING: PHASE 2 ENDS WITH/ {
      n = $0; sub(/.*ENDS WITH */, "", n); sub(/ .*/, "", n)
      if (index($0, "NOT CALIBRATED"))
        warn = warn "   WARNING: " items(n) " not calibrated: " (n == 1 ? "its" : "their") " estimates do not fit the item parameter file (see the listing)\n"
      else
        warn = warn "   WARNING: " items(n) " with standard errors that are not numbers (written as 999.0)\n"
    }
    # The items of the last cycle'"'"'s tables: under DIF one table per group,
    # each of the items its group took; an item counts once.
    /ITEM PARAMETERS AFTER CYCLE/ {
      if ($NF != tcycle) { tcycle = $NF; tcount = 0; split("", tnames) }
      table = 1; trows = 0; next
    }
    table && /^ [^ |-][^|]*\|/ { trows++; if (!($1 in tnames)) { tnames[$1] = 1; tcount++ } }
    table && /^ -+$/ && trows > 0 { rows = tcount; table = 0 }
    END {
      flush()
      printf "%s", warn
      if (tests == 0) print "   NO TEST WAS CALIBRATED (none selected by >CALIB SELect, or its METhod below 3)"
    }' "$stem.PH2"
  say_files parameters covariances posteriors frequencies graphics drift dif distributions
  ;;
3)
  # The scores: those of the score file when >SAVE names one, else the score
  # lines of the listing.  A score marked "*" belongs to a test that was not
  # calibrated: it is the 999.0 placeholder, not an estimate.
  # A score line has the decimal point of its case weight in column 4 of the
  # score file or column 5 of the listing; the listing's also has "|" in
  # columns 43 and 65.  The mark follows the standard error.
  count_scores() {  # file, listing (1) or score file (0)
    awk -v listing="$2" '
      listing && substr($0, 5, 1) == "." && substr($0, 43, 1) == "|" && substr($0, 65, 1) == "|" {
        n++; if (substr($0, 64, 1) == "*") bad++
      }
      !listing && substr($0, 4, 1) == "." && length($0) >= 60 {
        n++; if (substr($0, 60, 1) == "*") bad++
      }
      END { print n + 0, bad + 0 }' "$1"
  }
  sco=$(saved_files | awk -F "\t" '$1 == "scores" { print $2 }')
  if [ -n "$sco" ] && [ -f "$sco" ]; then
    set -- $(count_scores "$sco" 0)
    where="written to $sco"
  else
    set -- $(count_scores "$stem.PH3" 1)
    where="listed in $stem.PH3"
  fi
  if [ "$1" -eq 0 ]; then
    echo "   no scores $where"
  elif [ "$2" -eq "$1" ]; then
    echo "   NO SCORES COMPUTED: no test was calibrated (phase 2 left them out); the $1 entries $where hold 999.0"
  else
    echo "   scores $where: $1"
    [ -n "$sco" ] || echo "   (no score file: >SAVE SCOre = 'name' asks for one)"
    [ "$2" -eq 0 ] || echo "   of them $2 for tests that were not calibrated (999.0)"
  fi
  awk '/EXAMINEES WITH A SCORE NOT CONVERGED IN/ {
         print "   " $3 ($3 == 1 ? " examinee" : " examinees") " with a score still moving after the last iteration (>SCORE ITErations raises the limit)"
       }' "$stem.PH3"
  say_files information
  if grep -q "RESCALING WITH\|RESCALING CONSTANTS" "$stem.PH3"; then say_files parameters; fi
  ;;
esac
