#!/usr/bin/env bash
# A single-node Slurm cluster on this machine, for the farm's tests and for
# trying the farm by hand: munged, slurmctld and slurmd with a generated
# slurm.conf naming this host and its CPUs, everything (keys, state, logs,
# sockets) inside DIR.
#   scripts/slurm-local.sh start DIR   starts it; prints the line to source
#                                      (export SLURM_CONF=DIR/slurm.conf)
#   scripts/slurm-local.sh stop DIR    stops it
# Needs root and Debian's slurmctld, slurmd, slurm-client and munge
# (apt-get install slurmctld slurmd slurm-client munge). Exit 0 when the node
# is up (or stopped), 1 when it cannot start (the reason on stderr), 2 on bad
# use.
set -uo pipefail
what=${1:-}
dir=${2:-}
[ -n "$what" ] && [ -n "$dir" ] || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
conf=$dir/slurm.conf

stop() {
  for pid in slurmd.pid slurmctld.pid munge/munged.pid; do
    [ -f "$dir/$pid" ] && kill "$(cat "$dir/$pid")" 2> /dev/null
  done
  sleep 1
  for pid in slurmd.pid slurmctld.pid munge/munged.pid; do
    [ -f "$dir/$pid" ] && kill -9 "$(cat "$dir/$pid")" 2> /dev/null
    rm -f "$dir/$pid"
  done
  return 0
}

case $what in
  stop) stop; exit 0 ;;
  start) ;;
  *) echo "slurm-local.sh: start or stop, not $what" >&2; exit 2 ;;
esac

[ "$(id -u)" = 0 ] || { echo "slurm-local.sh: needs root (slurmd runs jobs as their users)" >&2; exit 1; }
for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v $tool > /dev/null ||
    { echo "slurm-local.sh: $tool is missing (apt-get install slurmctld slurmd slurm-client munge)" >&2; exit 1; }
done
stop
host=$(hostname -s)
cpus=$(nproc)
# Ports of their own, so a cluster the machine already runs is not in the way.
port=${ORVATH_SLURM_PORT:-17817}
mkdir -p "$dir/munge" "$dir/state" "$dir/spool"
chmod 700 "$dir/munge"
[ -f "$dir/munge/munge.key" ] || dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge/munge.key"
munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
  --seed-file="$dir/munge/munged.seed" ||
  { echo "slurm-local.sh: munged did not start (see $dir/munge/munged.log)" >&2; exit 1; }

cat > "$conf" << EOF
ClusterName=orvath
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
SwitchType=switch/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=farm Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$conf
slurmctld -i || { echo "slurm-local.sh: slurmctld did not start (see $dir/slurmctld.log)" >&2; stop; exit 1; }
slurmd -N "$host" || { echo "slurm-local.sh: slurmd did not start (see $dir/slurmd.log)" >&2; stop; exit 1; }
for _ in $(seq 1 30); do
  state=$(sinfo -h -o %T 2> /dev/null | head -1)
  case $state in
    idle*|mixed*|allocated*) echo "export SLURM_CONF=$conf"; exit 0 ;;
  esac
  sleep 1
done
echo "slurm-local.sh: the node did not come up (state '${state:-none}'; see $dir/slurmctld.log and $dir/slurmd.log)" >&2
stop
exit 1
