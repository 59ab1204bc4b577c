# The listing conversion as a plain awk script, for comparison with listconv:
#   LC_ALL=C awk -f listconv.awk MAKEDATA.001 > filedirg.001
# Same output bytes on well-formed CR LF listings of positive whole entry numbers.
BEGIN { RS = "\r\n" }
{
  number = substr($0, 1, 3)
  gsub(/ /, "", number)
  number = number + 0
  if (number < 100) {
    description = substr($0, 6, 40); path = substr($0, 46)
  } else {
    description = substr($0, 4, 40); path = substr($0, 44)
  }
  # Trailing blanks go, but a description of blanks keeps its first one.
  if (description ~ /^ +$/) description = " "; else sub(/ +$/, "", description)
  if (substr(path, 1, 9) == "D:\\SCRAP\\") next
  mapped = "/mnt/DOS_" substr(path, 1, 1)
  if (length(path) >= 4) {
    inner = substr(path, 3, length(path) - 3)
    gsub(/\\/, "/", inner)
    mapped = mapped tolower(inner)
  }
  printf "%-8s%-41.41s%s\r\n", "/" number, mapped, description
}
