#!/usr/bin/env bash
# A Slurm array job over the tiles that `scarpwork-cli tile` wrote: task k exports the k-th tile
# (in name order) beside it, with the export options given after the folder. Each tile is a job of
# its own, so the outputs are the bytes a serial run writes.
#   n=$(ls tiles/tile-*.scg | wc -l)
#   sbatch --array=0-$((n - 1)) scripts/slurm-tiles.sh tiles --brush --base 10 --max-error 2
# FORMAT (default t3d) names the outputs' extension; SCARPWORK_CLI the program (default from PATH).
#SBATCH --job-name=scarpwork-tiles
#SBATCH --cpus-per-task=4
#SBATCH --mem=2G
#SBATCH --output=slurm-tiles-%A_%a.log
set -euo pipefail
folder=${1:?usage: sbatch --array=0-N slurm-tiles.sh TILEDIR [export options]}
shift
tiles=("$folder"/tile-*.scg)
task=${SLURM_ARRAY_TASK_ID:?not a Slurm array task (SLURM_ARRAY_TASK_ID is unset)}
if [ "$task" -ge "${#tiles[@]}" ]; then
  echo "slurm-tiles.sh: task $task, but $folder holds ${#tiles[@]} tiles" >&2
  exit 2
fi
tile=${tiles[$task]}
exec "${SCARPWORK_CLI:-scarpwork-cli}" export "$tile" "${tile%.scg}.${FORMAT:-t3d}" \
  --threads "${SLURM_CPUS_PER_TASK:-1}" "$@"
