# A stand-in for nft: it keeps the names of the rules it was given (one a
# line, the line number standing for the rule's handle) and logs each call.
echo "$*" >> "$NFT_LOG"
state="$NFT_STATE"
for last; do :; done
case "$1 $2" in
"-a list")
  [ -f "$state" ] || exit 1
  echo "table inet orvanta {"
  echo "	chain input {"
  n=1
  while IFS= read -r name; do echo "		counter comment \"$name\" # handle $n"; n=$((n+1)); done < "$state"
  echo "	}"
  echo "}" ;;
"add table")
  name=${last#\"}; echo "${name%\"}" >> "$state" ;;
"delete table")
  rm -f "$state" ;;
"delete rule")
  sed -i "${last}d" "$state" ;;
esac
exit 0
