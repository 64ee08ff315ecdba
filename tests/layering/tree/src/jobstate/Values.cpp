// The job state sets the job's values: allowed.
void CheckModel(TJobContext& job)
{
    job.ModelIndex = 7;
    job.PlusMode = false;
}
