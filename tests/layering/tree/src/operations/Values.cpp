// Reads are allowed; the two writes are refused.
bool Plus(TJobContext& job)
{
    if (job.ModelIndex == 7 && job.PortName != "") return job.PlusMode;
    job.PlusMode = true;
    ++job.ModelIndex;
    return false;
}
